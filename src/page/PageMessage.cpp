/*
 * Turns a JSON body posted by the page into a message, a report or an ignore. PageMessage::read()
 * checks the version, then the kind, then the exact set of member names against the table in
 * fields(), and only then lets readKind() look at the values. The later steps lean on the earlier
 * ones: readKind() dereferences members without a null check because the names have been matched.
 * Unknown kinds and versions are mostly ignored, while a known kind with wrong members or values
 * gives a report.
 */
#include "page/PageMessage.h"

#include "page/HostBridgeWire.h"

#include <fmt/format.h>

#include <cmath>

namespace vu {

namespace {

constexpr double protocolVersion = 1;
// Whole numbers below this magnitude are exact in a JavaScript number: any such version is another protocol.
constexpr double exactLimit = 9'007'199'254'740'992.0;

constexpr std::size_t maxDraggedFiles = 100;
constexpr std::size_t maxFileIdScalars = 64;
constexpr std::size_t maxFileNameScalars = 255;
constexpr std::size_t maxUrlScalars = 8192;
constexpr std::size_t maxRouteKeyScalars = 2048;
constexpr std::size_t maxRouteTitleScalars = 256;

// Null means the member is absent; a member whose value is JSON null comes back as a pointer to
// that null value. The pointer borrows from `object` and is good only while that object lives
// unchanged.
const Json* member(const Json& object, std::string_view name)
{
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool isString(const Json* value, std::string_view text)
{
    // The type test has to come before get_ref, which must not be asked for a string reference on
    // another type.
    return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

bool isForeignVersion(std::optional<double> version)
{
    // 2, 0 and -3 pass; 1.5 fails the trunc test, NaN equals nothing, and infinity fails the
    // limit. Version 1 would pass too, so read() rules it out before asking.
    return version && std::trunc(*version) == *version && std::abs(*version) < exactLimit;
}

std::string fieldsReport(const std::string& kind, const std::set<std::string>& names)
{
    // std::set keeps the names in ascending order already.
    std::string list;
    // For "bye" the result is: bye: its fields are ["kind", "version"].
    for (const auto& name : names)
        list += (list.empty() ? "\"" : ", \"") + name + "\"";
    return kind + ": its fields are [" + list + "]";
}

// A control character (U+0000 to U+001F, U+007F, U+0080 to U+009F) in valid UTF-8.
bool hasControlCharacter(std::string_view utf8)
{
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F, so the lead byte C2 needs a look at the
        // next one. C2 A0, the no-break space, is let through.
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0)
            return true;
    }
    return false;
}

// All or nothing: one bad element refuses the whole list. `report` is written only when the result
// is none.
std::optional<std::vector<DraggedFile>> readFiles(const Json& files, std::string& report)
{
    if (!files.is_array() || files.empty() || files.size() > maxDraggedFiles) {
        // The number in this text is written out by hand and has to change together with
        // maxDraggedFiles.
        report = "drag: no files, or more than 100";
        return std::nullopt;
    }
    std::vector<DraggedFile> result;
    result.reserve(files.size());
    for (const auto& element : files) {
        // Declared inside the loop, so an element that fails the shape test cannot pass on the id
        // of the one before it.
        std::optional<std::string> file;
        const Json* name = nullptr;
        // Exactly two members, with both names found below, leaves no room for an extra one.
        if (element.is_object() && element.size() == 2) {
            file = HostBridgeWire::text(member(element, "file"), 1, maxFileIdScalars);
            // The id gets its own NUL test here; the name gets one through isFileName().
            if (file && file->find('\0') != std::string::npos)
                file.reset();
            name = member(element, "name");
        }
        if (!file || !name || !name->is_string() || !PageMessage::isFileName(name->get_ref<const std::string&>())) {
            report = "drag: a file without an id or a name the app can write";
            return std::nullopt;
        }
        result.push_back({ std::move(*file), name->get<std::string>() });
    }
    return result;
}

// Requires a body whose member names equal the row of `kind` in fields(); with a name missing, the
// unchecked dereferences below would hit a null pointer. A kind added to the table needs a branch
// here as well, or it would be read as a route.
PageReading readKind(const std::string& kind, const Json& body)
{
    if (kind == "hello") {
        auto appearance = HostBridgeWire::appearance(member(body, "appearance"));
        return appearance ? PageReading::message(PageMessage::hello(*appearance))
                          : PageReading::report("hello: no appearance");
    }
    if (kind == "ready") {
        auto sequence = HostBridgeWire::sequence(member(body, "sequence"));
        return sequence ? PageReading::message(PageMessage::ready(*sequence))
                        : PageReading::report("ready: no sequence");
    }
    if (kind == "appearance") {
        auto preference = HostBridgeWire::appearance(member(body, "preference"));
        return preference ? PageReading::message(PageMessage::appearance(*preference))
                          : PageReading::report("appearance: no preference");
    }
    if (kind == "bye")
        return PageReading::message(PageMessage::bye());
    if (kind == "pointer") {
        auto sequence = HostBridgeWire::sequence(member(body, "sequence"));
        auto ask = HostBridgeWire::sequence(member(body, "ask"));
        if (!sequence || !ask)
            return PageReading::report("pointer: no sequence or ask");
        const Json* control = member(body, "control");
        std::optional<Rect> rect;
        // JSON null is a valid answer meaning no control, so it leaves `rect` empty; any other
        // value that is not a rectangle is reported.
        if (!control->is_null()) {
            rect = HostBridgeWire::rect(control);
            if (!rect)
                return PageReading::report("pointer: no control");
        }
        return PageReading::message(PageMessage::pointer(*sequence, *ask, rect));
    }
    if (kind == "signedOut") {
        auto sequence = HostBridgeWire::sequence(member(body, "sequence"));
        return sequence ? PageReading::message(PageMessage::signedOut(*sequence))
                        : PageReading::report("signedOut: no sequence");
    }
    if (kind == "drag") {
        std::string report;
        auto files = readFiles(*member(body, "files"), report);
        return files ? PageReading::message(PageMessage::drag(std::move(*files))) : PageReading::report(report);
    }
    if (kind == "download") {
        auto ask = HostBridgeWire::sequence(member(body, "ask"));
        if (!ask)
            return PageReading::report("download: no ask");
        const Json* url = member(body, "url");
        std::optional<std::string> address;
        // As with the pointer's control, null is a valid answer and differs from an address that
        // cannot be read.
        if (!url->is_null()) {
            address = HostBridgeWire::text(url, 1, maxUrlScalars);
            if (!address)
                return PageReading::report("download: no url");
        }
        return PageReading::message(PageMessage::download(*ask, std::move(address)));
    }
    // "route": the only kind left in the table.
    auto key = HostBridgeWire::text(member(body, "key"), 1, maxRouteKeyScalars);
    auto title = HostBridgeWire::text(member(body, "title"), 0, maxRouteTitleScalars);
    const Json* entry = member(body, "entry");
    if (!key || !title || !(isString(entry, "push") || isString(entry, "replace")))
        return PageReading::report("route: no key, title or entry");
    return PageReading::message(PageMessage::route());
}

std::string describeRect(const std::optional<Rect>& rect) { return rect ? describe(*rect) : "none"; }

} // namespace

// One table decides both which kinds are known and what fieldsReport() prints. It is built on the
// first call and lives until the program ends, so read() may keep references into it.
const std::map<std::string, std::set<std::string>, std::less<>>& PageMessage::fields()
{
    static const std::map<std::string, std::set<std::string>, std::less<>> table = {
        { "hello", { "kind", "version", "appearance" } },
        { "ready", { "kind", "version", "sequence" } },
        { "appearance", { "kind", "version", "preference" } },
        { "bye", { "kind", "version" } },
        { "pointer", { "kind", "version", "sequence", "ask", "control" } },
        { "route", { "kind", "version", "key", "title", "entry" } },
        { "signedOut", { "kind", "version", "sequence" } },
        { "drag", { "kind", "version", "files" } },
        { "download", { "kind", "version", "ask", "url" } },
    };
    return table;
}

PageReading PageMessage::read(const Json& body)
{
    if (!body.is_object())
        return PageReading::ignore();

    const Json* kindValue = member(body, "kind");
    auto version = HostBridgeWire::number(member(body, "version"));
    // The version is tested before the kind, so {"kind": "ready", "version": 2} is ignored. Only a
    // hello gets past a whole-number mismatch: {"kind": "hello", "version": 2} becomes a foreign
    // hello whatever other members it has, since another protocol may shape it differently.
    if (!version || *version != protocolVersion) {
        if (isString(kindValue, "hello") && isForeignVersion(version))
            return PageReading::message(foreignHello());
        return PageReading::ignore();
    }

    if (!kindValue || !kindValue->is_string())
        return PageReading::ignore();
    const auto& kind = kindValue->get_ref<const std::string&>();
    auto row = fields().find(kind);
    if (row == fields().end())
        return PageReading::ignore();

    // Member names are unique in a parsed object, so equal counts and every name in the row make equal sets.
    bool exact = body.size() == row->second.size();
    // The loop ends at the first unknown name. A "bye" with an extra member already fails on its
    // count, 3 against 2, and never enters it.
    for (auto it = body.begin(); exact && it != body.end(); ++it)
        exact = row->second.contains(it.key());
    if (!exact)
        return PageReading::report(fieldsReport(kind, row->second));

    return readKind(kind, body);
}

bool PageMessage::isFileName(const std::string& name)
{
    auto count = HostBridgeWire::scalars(name);
    // The limit counts scalars and not bytes, so 255 two-byte characters pass at 510 bytes. Only
    // the exact names "." and ".." are refused: ".profile" passes, "a/b" does not.
    return count && *count >= 1 && *count <= maxFileNameScalars && name != "." && name != ".."
        && name.find_first_of("/\\") == std::string::npos && !hasControlCharacter(name);
}

std::string PageMessage::describe() const
{
    // Each case of Value has its own overload here, and a new case needs one too.
    struct Describe {
        std::string operator()(const Hello& m) const { return fmt::format("hello({})", name(m.appearance)); }
        std::string operator()(const Ready& m) const { return fmt::format("ready(sequence: {})", m.sequence); }
        std::string operator()(const AppearanceChange& m) const
        {
            return fmt::format("appearance({})", name(m.appearance));
        }
        std::string operator()(const Pointer& m) const
        {
            return fmt::format("pointer(sequence: {}, ask: {}, control: {})", m.sequence, m.ask,
                               describeRect(m.control));
        }
        std::string operator()(const SignedOut& m) const
        {
            return fmt::format("signedOut(sequence: {})", m.sequence);
        }
        std::string operator()(const Drag& m) const
        {
            std::string files;
            // Two files read as drag([id1: a.txt, id2: b.txt]); the names go into the text
            // unescaped.
            for (const auto& f : m.files)
                files += fmt::format("{}{}: {}", files.empty() ? "" : ", ", f.file, f.name);
            return "drag([" + files + "])";
        }
        std::string operator()(const Download& m) const
        {
            return fmt::format("download(ask: {}, url: {})", m.ask, m.url ? "present" : "none");
        }
        std::string operator()(const ForeignHello&) const { return "foreignHello"; }
        std::string operator()(const Bye&) const { return "bye"; }
        std::string operator()(const Route&) const { return "route"; }
    };
    return visit(Describe {});
}

// The pointer leads into this reading and must not outlive it; null for a report or an ignore.
const PageMessage* PageReading::asMessage() const
{
    auto m = as<Message>();
    return m ? &m->message : nullptr;
}

// Borrowed from this reading in the same way; null unless it is a report.
const std::string* PageReading::asReport() const
{
    auto r = as<Report>();
    return r ? &r->text : nullptr;
}

std::string PageReading::describe() const
{
    if (auto m = asMessage())
        return "message(" + m->describe() + ")";
    // Quotes inside the report are not escaped, so a field list shows its own quotes within the
    // outer pair.
    if (auto r = asReport())
        return "report(\"" + *r + "\")";
    return "ignore";
}

} // namespace vu
