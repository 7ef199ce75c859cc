// Bodies the page posts to the host bridge, as JSON text.

#include "Fuzz.h"

#include "base/Json.h"
#include "page/PageMessage.h"

#include <string_view>

using namespace vu;
using vu::fuzz::require;

namespace {

// The "kind" a body of each message has.
std::string_view kindText(const PageMessage& message)
{
    // hello and foreignHello share one text, since a body tells them apart by its version and not
    // its kind. There is no default label, so a compiler can warn when a new kind is not handled
    // here.
    switch (message.kind()) {
    case PageMessage::Kind::hello:
    case PageMessage::Kind::foreignHello: return "hello";
    case PageMessage::Kind::ready: return "ready";
    case PageMessage::Kind::appearance: return "appearance";
    case PageMessage::Kind::pointer: return "pointer";
    case PageMessage::Kind::signedOut: return "signedOut";
    case PageMessage::Kind::drag: return "drag";
    case PageMessage::Kind::download: return "download";
    case PageMessage::Kind::bye: return "bye";
    case PageMessage::Kind::route: return "route";
    }
    return "";
}

// A body the page could post for `message`, written from the protocol's field table.
Json body(const PageMessage& message)
{
    // Version 1 holds for every message but foreignHello, whose branch below overwrites it with 2.
    Json out { { "kind", kindText(message) }, { "version", 1 } };
    if (auto m = message.as<PageMessage::Hello>())
        out["appearance"] = name(m->appearance);
    else if (auto m = message.as<PageMessage::Ready>())
        out["sequence"] = m->sequence;
    else if (auto m = message.as<PageMessage::AppearanceChange>())
        out["preference"] = name(m->appearance);
    else if (auto m = message.as<PageMessage::Pointer>()) {
        out["sequence"] = m->sequence;
        out["ask"] = m->ask;
        // An absent control is written as an explicit null, and so is an absent url in a download.
        out["control"] = m->control ? Json { { "x", m->control->x }, { "y", m->control->y },
                                             { "width", m->control->width }, { "height", m->control->height } }
                                    : Json();
    } else if (auto m = message.as<PageMessage::SignedOut>())
        out["sequence"] = m->sequence;
    else if (auto m = message.as<PageMessage::Drag>()) {
        // Set before the loop so that a drag without files still posts an empty array.
        out["files"] = Json::array();
        for (const auto& file : m->files)
            out["files"].push_back(Json { { "file", file.file }, { "name", file.name } });
    } else if (auto m = message.as<PageMessage::Download>()) {
        out["ask"] = m->ask;
        out["url"] = m->url ? Json(*m->url) : Json();
    } else if (message.is(PageMessage::Kind::foreignHello))
        out["version"] = 2;
    else if (message.is(PageMessage::Kind::route)) {
        // Fixed values, not taken from the message, so the round trip below holds only if the
        // reading of a route does not depend on them.
        out["key"] = "k";
        out["title"] = "";
        out["entry"] = "push";
    }
    return out;
}

} // namespace

// Reads the input as a posted body, checks any message found in it, then writes that message out
// and reads it again. Text that is not JSON ends the run early with 0, as a normal result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto posted = parseJson(fuzz::text(data, size));
    if (!posted)
        return 0;
    // Any JSON value gets this far, arrays and bare numbers included, so read and describe must
    // cope with all of them.
    const auto reading = PageMessage::read(*posted);
    (void)reading.describe();
    if (auto* message = reading.asMessage()) {
        const auto kind = posted->find("kind");
        // The order of the tests matters: the iterator is checked before it is used, and the type
        // before get_ref, which throws on a value that is not a string.
        require(kind != posted->end() && kind->is_string() && kind->get_ref<const std::string&>() == kindText(*message),
                "a message is of the kind its body names");
        if (auto* drag = message->as<PageMessage::Drag>())
            for (const auto& file : drag->files)
                require(PageMessage::isFileName(file.name) && file.file.find('\0') == std::string::npos,
                        "a dragged file has a name the app can write and an id without NUL");
        // Readings are compared rather than JSON, since the posted body may hold extra fields that
        // body() does not write.
        require(PageMessage::read(body(*message)) == reading, "a message written as a body reads as itself");
    }
    return 0;
}
