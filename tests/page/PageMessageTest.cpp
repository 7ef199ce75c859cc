/*
 * Feeds JSON texts and built objects to PageMessage::read and compares the PageReading that comes
 * back, which is a message, a report with a fixed text, or ignore. Most tests are tables run
 * through expectReadings; drag lists and length limits build their bodies in code, since the
 * inputs would be too long to write out. The last two tests leave read aside and check isFileName
 * and the equality of messages, on which the other comparisons rest. No state is shared between
 * tests.
 */
#include "page/PageMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace vu {

// gtest finds PrintTo by argument-dependent lookup, which does not look into an unnamed namespace,
// so this one stands outside it. Without it a failed comparison could not show the reading as
// describe() words it.
void PrintTo(const PageReading& reading, std::ostream* out) { *out << reading.describe(); }

namespace {

// Turns the text of a case into Json. Text that does not parse throws with the text itself, so a
// typo in a table fails the test instead of passing for a body that read ignores.
Json parsed(const std::string& text)
{
    auto json = parseJson(text);
    if (!json)
        throw std::invalid_argument(text);
    return *json;
}

// Short forms for the two readings that carry something, so that the tables stay readable; ignore
// carries nothing and is written out in full.
PageReading message(PageMessage m) { return PageReading::message(std::move(m)); }
PageReading report(std::string text) { return PageReading::report(std::move(text)); }

// One row of a table: the JSON as the page would send it, and the whole reading it must give. The
// expected side is compared with ==, so the exact report text counts too.
struct Case {
    std::string body;
    PageReading expected;
};

void expectReadings(const std::vector<Case>& cases)
{
    // The assertion sits in this shared loop, so a failure points here whichever table ran; the
    // streamed body is what tells the rows apart. EXPECT rather than ASSERT lets the remaining
    // rows run.
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(PageMessage::read(parsed(body)), expected) << body;
}

// An unknown kind or a body that is no object is ignored, not reported. With a whole-number
// version other than 1, hello still reads as foreignHello whatever its other members, while ready
// and bye are ignored. The version must also be a number within range: 9007199254740991 (2^53 - 1)
// is read, one more is ignored, as are 1.5, "1", true and null.
TEST(PageMessage, BodiesOutsideTheProtocolAreIgnoredAndOtherVersionsOnlySayHello)
{
    expectReadings({
        { R"([1, 2])", PageReading::ignore() },
        { R"("hello")", PageReading::ignore() },
        { "null", PageReading::ignore() },
        { "1", PageReading::ignore() },
        { R"({})", PageReading::ignore() },
        { R"({"version": 1})", PageReading::ignore() },
        { R"({"kind": "nope", "version": 1})", PageReading::ignore() },
        { R"({"kind": 1, "version": 1})", PageReading::ignore() },
        { R"({"kind": "hello", "version": 2, "appearance": "dark"})", message(PageMessage::foreignHello()) },
        { R"({"kind": "hello", "version": 0})", message(PageMessage::foreignHello()) },
        { R"({"kind": "hello", "version": -3, "extra": [1]})", message(PageMessage::foreignHello()) },
        { R"({"kind": "hello", "version": 9007199254740991})", message(PageMessage::foreignHello()) },
        { R"({"kind": "hello", "version": 9007199254740992})", PageReading::ignore() },
        { R"({"kind": "hello", "version": 1.5})", PageReading::ignore() },
        { R"({"kind": "hello"})", PageReading::ignore() },
        { R"({"kind": "hello", "version": "1", "appearance": "dark"})", PageReading::ignore() },
        { R"({"kind": "hello", "version": true, "appearance": "dark"})", PageReading::ignore() },
        { R"({"kind": "hello", "version": null, "appearance": "dark"})", PageReading::ignore() },
        { R"({"kind": "ready", "version": 2, "sequence": 1})", PageReading::ignore() },
        { R"({"kind": "bye", "version": 0})", PageReading::ignore() },
    });
}

// Rows worth noting: version 1.0 counts as 1, a null control or url becomes nullopt, and the
// members of a dragged file may come in either order while the files keep theirs. Both route rows
// expect the same route(), so key, title and entry are checked but do not show in the message. The
// second pointer row sits on the upper limits, sequence 9007199254740991 and width 100000.
TEST(PageMessage, EveryKindReadsItsMembers)
{
    expectReadings({
        { R"({"kind": "hello", "version": 1, "appearance": "dark"})",
          message(PageMessage::hello(Appearance::dark)) },
        { R"({"kind": "hello", "version": 1.0, "appearance": "light"})",
          message(PageMessage::hello(Appearance::light)) },
        { R"({"kind": "ready", "version": 1, "sequence": 7})", message(PageMessage::ready(7)) },
        { R"({"kind": "appearance", "version": 1, "preference": "system"})",
          message(PageMessage::appearance(Appearance::system)) },
        { R"({"kind": "bye", "version": 1})", message(PageMessage::bye()) },
        { R"({"kind": "pointer", "version": 1, "sequence": 2, "ask": 5, "control": null})",
          message(PageMessage::pointer(2, 5, std::nullopt)) },
        { R"({"kind": "pointer", "version": 1, "sequence": 9007199254740991, "ask": 1,
              "control": {"x": 0, "y": 1.5, "width": 100000, "height": 20}})",
          message(PageMessage::pointer(9007199254740991, 1, Rect { 0, 1.5, 100000, 20 })) },
        { R"({"kind": "signedOut", "version": 1, "sequence": 3})", message(PageMessage::signedOut(3)) },
        { R"({"kind": "drag", "version": 1,
              "files": [{"file": "a", "name": "a.txt"}, {"name": "b", "file": "2"}]})",
          message(PageMessage::drag({ { "a", "a.txt" }, { "2", "b" } })) },
        { R"({"kind": "download", "version": 1, "ask": 4, "url": "blob:http://127.0.0.1/x"})",
          message(PageMessage::download(4, "blob:http://127.0.0.1/x")) },
        { R"({"kind": "download", "version": 1, "ask": 4, "url": null})",
          message(PageMessage::download(4, std::nullopt)) },
        { R"({"kind": "route", "version": 1, "key": "/chat/1", "title": "Chat", "entry": "push"})",
          message(PageMessage::route()) },
        { R"({"kind": "route", "version": 1, "key": "/", "title": "", "entry": "replace"})",
          message(PageMessage::route()) },
    });
}

// The names listed are the ones the kind expects, not the ones that came: hello with an extra
// member and hello without appearance give the same text. A surplus member counts even when its
// value is null, and names are case-sensitive, so "URL" does not stand in for "url".
TEST(PageMessage, AMemberSetOtherThanTheKindsIsReportedWithTheSortedNames)
{
    expectReadings({
        { R"({"kind": "hello", "version": 1, "appearance": "light", "extra": 1})",
          report(R"(hello: its fields are ["appearance", "kind", "version"])") },
        { R"({"kind": "hello", "version": 1})", report(R"(hello: its fields are ["appearance", "kind", "version"])") },
        { R"({"kind": "bye", "version": 1, "why": null})", report(R"(bye: its fields are ["kind", "version"])") },
        { R"({"kind": "pointer", "version": 1, "sequence": 1, "ask": 1})",
          report(R"(pointer: its fields are ["ask", "control", "kind", "sequence", "version"])") },
        { R"({"kind": "route", "version": 1, "key": "/", "title": ""})",
          report(R"(route: its fields are ["entry", "key", "kind", "title", "version"])") },
        { R"({"kind": "signedOut", "version": 1})",
          report(R"(signedOut: its fields are ["kind", "sequence", "version"])") },
        { R"({"kind": "download", "version": 1, "ask": 1, "URL": null})",
          report(R"(download: its fields are ["ask", "kind", "url", "version"])") },
    });
}

// Here the member names are right and a value is not. Sequence and ask must be whole numbers from
// 1 to 2^53 - 1, so 0, -2, 1.5, true and 9007199254740992 fail, and pointer has one text for both.
// A control fails as a whole for a negative x, a width of 100001 or a surplus member. An empty
// title is accepted elsewhere, but an empty key or a null title is reported.
TEST(PageMessage, MalformedMembersAreReported)
{
    expectReadings({
        { R"({"kind": "hello", "version": 1, "appearance": "Dark"})", report("hello: no appearance") },
        { R"({"kind": "ready", "version": 1, "sequence": 0})", report("ready: no sequence") },
        { R"({"kind": "appearance", "version": 1, "preference": null})", report("appearance: no preference") },
        { R"({"kind": "pointer", "version": 1, "sequence": 0, "ask": 1, "control": null})",
          report("pointer: no sequence or ask") },
        { R"({"kind": "pointer", "version": 1, "sequence": 1.5, "ask": 1, "control": null})",
          report("pointer: no sequence or ask") },
        { R"({"kind": "pointer", "version": 1, "sequence": true, "ask": 1, "control": null})",
          report("pointer: no sequence or ask") },
        { R"({"kind": "pointer", "version": 1, "sequence": 9007199254740992, "ask": 1, "control": null})",
          report("pointer: no sequence or ask") },
        { R"({"kind": "pointer", "version": 1, "sequence": 1, "ask": -2, "control": null})",
          report("pointer: no sequence or ask") },
        { R"({"kind": "pointer", "version": 1, "sequence": 1, "ask": 1,
              "control": {"x": -1, "y": 0, "width": 10, "height": 10}})",
          report("pointer: no control") },
        { R"({"kind": "pointer", "version": 1, "sequence": 1, "ask": 1,
              "control": {"x": 0, "y": 0, "width": 100001, "height": 10}})",
          report("pointer: no control") },
        { R"({"kind": "pointer", "version": 1, "sequence": 1, "ask": 1,
              "control": {"x": 0, "y": 0, "width": 1, "height": 1, "z": 0}})",
          report("pointer: no control") },
        { R"({"kind": "pointer", "version": 1, "sequence": 1, "ask": 1, "control": false})",
          report("pointer: no control") },
        { R"({"kind": "signedOut", "version": 1, "sequence": "1"})", report("signedOut: no sequence") },
        { R"({"kind": "download", "version": 1, "ask": null, "url": null})", report("download: no ask") },
        { R"({"kind": "download", "version": 1, "ask": 1, "url": ""})", report("download: no url") },
        { R"({"kind": "download", "version": 1, "ask": 1, "url": 5})", report("download: no url") },
        { R"({"kind": "route", "version": 1, "key": "/", "title": "", "entry": "pop"})",
          report("route: no key, title or entry") },
        { R"({"kind": "route", "version": 1, "key": "", "title": "", "entry": "push"})",
          report("route: no key, title or entry") },
        { R"({"kind": "route", "version": 1, "key": "/", "title": null, "entry": "push"})",
          report("route: no key, title or entry") },
    });
}

// Counts in copies of scalar, not in bytes: a three-byte character repeated 255 times gives 765
// bytes. That difference is what the limit tests rely on. Zero times gives an empty string.
std::string repeated(const std::string& scalar, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += scalar;
    return text;
}

// Json reads a braced list of pairs that each start with a string as an object, so this makes an
// object with three members. The files value is passed on unchecked, which lets a test put
// something other than a list there.
Json dragBody(Json files) { return { { "kind", "drag" }, { "version", 1 }, { "files", std::move(files) } }; }

// Builds an entry without checking it, so the same helper serves good and bad ids and names.
Json file(std::string id, std::string name) { return { { "file", std::move(id) }, { "name", std::move(name) } }; }

// Covers the size of the list first, then the longest id and name accepted, then entries that must
// be refused. Each refusal gives one of two texts: one for the list as a whole, one for any entry
// in it.
TEST(PageMessage, DragTakesOneToAHundredFilesWithIdsAndWritableNames)
{
    const auto badFile = PageReading::report("drag: a file without an id or a name the app can write");
    const auto badList = PageReading::report("drag: no files, or more than 100");

    Json hundred = Json::array();
    std::vector<DraggedFile> expected;
    // The body and the expected files grow in step, so the comparison also shows that all hundred
    // arrive, in order, with id and name not swapped.
    for (int i = 0; i < 100; ++i) {
        hundred.push_back(file(std::to_string(i), "f" + std::to_string(i)));
        expected.push_back({ std::to_string(i), "f" + std::to_string(i) });
    }
    EXPECT_EQ(PageMessage::read(dragBody(hundred)), message(PageMessage::drag(expected)));
    // The same list with one more entry, 101 in all, crosses the limit; the entry itself is valid,
    // so the count alone is to blame.
    hundred.push_back(file("x", "x"));
    EXPECT_EQ(PageMessage::read(dragBody(hundred)), badList);
    EXPECT_EQ(PageMessage::read(dragBody(Json::array())), badList);
    // An object in place of the list gets the list's text, not the one for a bad file, although
    // the object would be a valid entry.
    EXPECT_EQ(PageMessage::read(dragBody(file("a", "a"))), badList);

    const std::string name255 = repeated("\xE8\xAA\x9E", 255); // 255 scalars, 765 bytes
    // 64 scalars of four bytes each, 256 bytes. That it is accepted while 65 plain letters are
    // refused below shows that the id limit does not count bytes.
    const std::string id64 = repeated("\xF0\x9F\x98\x80", 64);
    EXPECT_EQ(PageMessage::read(dragBody(Json::array({ file(id64, name255) }))),
              message(PageMessage::drag({ { id64, name255 } })));

    // Names fail for being "." or "..", empty, too long, or holding a slash, backslash or control
    // character; ids for being empty, too long or holding a NUL. The strings with \0 are given an
    // explicit length, as the constructor from a literal alone would stop at the NUL and leave a
    // valid "a". The plain Json rows miss a member, add one, or have the wrong type.
    for (const auto& bad : {
             file("a", ".."),
             file("a", "."),
             file("a", "a/b"),
             file("a", ""),
             file("a", std::string("a\0b", 3)),
             file("a", repeated("a", 256)),
             file("", "a"),
             file(repeated("a", 65), "a"),
             file(std::string("a\0", 2), "a"),
             file("a", "a\\b"),
             file("a", "a\x01"),
             Json { { "file", "a" } },
             Json { { "file", "a" }, { "name", "a" }, { "size", 1 } },
             Json { { "file", 1 }, { "name", "a" } },
             Json { { "file", "a" }, { "name", 1 } },
             Json("a"),
         }) {
        // A valid entry comes first, so the reading must go past it, and one bad entry spoils the
        // whole message instead of being dropped. Json::array keeps the two entries a list
        // whatever they contain.
        EXPECT_EQ(PageMessage::read(dragBody(Json::array({ file("ok", "ok"), bad }))), badFile) << bad.dump();
    }
}

// Each limit is met exactly with characters of several bytes and then exceeded by a single "a". A
// limit in bytes would already refuse the first of each pair.
TEST(PageMessage, LengthLimitsCountUnicodeScalars)
{
    auto download = [](std::string url) {
        return Json { { "kind", "download" }, { "version", 1 }, { "ask", 1 }, { "url", std::move(url) } };
    };
    // Two bytes per character: 8192 scalars in 16384 bytes.
    const auto url8192 = repeated("\xC3\xA9", 8192);
    EXPECT_EQ(PageMessage::read(download(url8192)), message(PageMessage::download(1, url8192)));
    EXPECT_EQ(PageMessage::read(download(url8192 + "a")), report("download: no url"));

    auto route = [](std::string key, std::string title) {
        return Json { { "kind", "route" }, { "version", 1 }, { "key", std::move(key) }, { "title", std::move(title) },
                      { "entry", "push" } };
    };
    // The slash counts too, so 1 + 2047 makes 2048 scalars, in 1 + 4 * 2047 = 8189 bytes.
    const auto key2048 = "/" + repeated("\xF0\x9F\x98\x80", 2047);
    const auto title256 = repeated("\xE8\xAA\x9E", 256);
    EXPECT_EQ(PageMessage::read(route(key2048, title256)), message(PageMessage::route()));
    // The title is left empty here and the key is short in the next check, so each report can come
    // from one member only.
    EXPECT_EQ(PageMessage::read(route(key2048 + "a", "")), report("route: no key, title or entry"));
    EXPECT_EQ(PageMessage::read(route("/", title256 + "a")), report("route: no key, title or entry"));
}

// The rule on its own, without a message around it. Only the exact names "." and ".." are special:
// "..." and ".hidden" pass. U+0080 and U+009F are control characters and fail, while U+00A0 right
// after that range passes. "\xFF" is not valid UTF-8 and fails as well.
TEST(PageMessage, FileNames)
{
    for (const std::string& name :
         std::vector<std::string> { "a", "report.pdf", "...", ".hidden", "a b", "\xC2\xA0", repeated("\xD0\x96", 255) })
        EXPECT_TRUE(PageMessage::isFileName(name)) << name;
    for (const std::string& name :
         std::vector<std::string> { "", ".", "..", "/", "a/", std::string("\0", 1), repeated("a", 256), "\xFF", "a\\b",
                                   "\\", "a\nb", "\r", "\t", "\x1F", "\x7F", "\xC2\x80", "a\xC2\x9F" })
        EXPECT_FALSE(PageMessage::isFileName(name)) << name;
}

// An absent control differs from an empty Rect, and an absent url from an empty one. The factories
// do not apply the limits of read: download(1, "") can be built, though read reports such a url.
// The last two pairs carry equal values and differ in kind alone.
TEST(PageMessage, EqualityCountsEveryField)
{
    EXPECT_EQ(PageMessage::pointer(1, 2, std::nullopt), PageMessage::pointer(1, 2, std::nullopt));
    EXPECT_NE(PageMessage::pointer(1, 2, std::nullopt), PageMessage::pointer(1, 2, Rect {}));
    EXPECT_NE(PageMessage::pointer(1, 2, Rect { 0, 0, 1, 1 }), PageMessage::pointer(1, 2, Rect { 0, 0, 1, 2 }));
    EXPECT_NE(PageMessage::download(1, std::nullopt), PageMessage::download(1, ""));
    EXPECT_NE(PageMessage::hello(Appearance::dark), PageMessage::appearance(Appearance::dark));
    EXPECT_NE(PageMessage::ready(1), PageMessage::signedOut(1));
}

} // namespace
} // namespace vu
