/*
 * Runs DeepLink::parse over tables of links, where a row states either the id and route the link
 * must yield or the reason it must be refused with. One loop parses the rows under a given scheme
 * and compares the outcome, so a new case is one more line in a table. The order of the parser's
 * checks is under test as well: where a link breaks several rules, its row names the reason that
 * has to win. The last test pins the text a LinkFailure describes itself with and how failures
 * compare.
 */
#include "window/DeepLink.h"

#include "base/AppIdentity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vu {
namespace {

// Both fields are compared exactly with the parsed link's id() and route(), so case and percent
// escapes count.
struct Opened {
    std::string id;
    std::string route;
};

// Either the link's id and route, or the reason it was refused.
struct Case {
    std::string link;
    std::optional<Opened> opened;
    // Read when opened is empty; opens() leaves it blank.
    std::string refused;
};

// The braces fill Case in field order: link, opened, refused. Whether opened holds a value is what
// later tells expectCases which outcome to demand.
Case opens(std::string link, std::string id, std::string route) { return { std::move(link), Opened { std::move(id), std::move(route) }, "" }; }
Case refuses(std::string link, std::string reason) { return { std::move(link), std::nullopt, std::move(reason) }; }

// A row with the wrong kind of outcome ends the whole table, because ASSERT returns from this
// function; a wrong id, route or reason is reported and the loop goes on.
void expectCases(const std::vector<Case>& cases, std::string_view scheme = "x-app")
{
    for (const auto& c : cases) {
        const auto link = DeepLink::parse(c.link, scheme);
        if (c.opened) {
            // Has to come before the two reads of link->, which need a value. The text after << is
            // evaluated on failure alone, so error() is read just when there is one.
            ASSERT_TRUE(link.has_value()) << c.link << " -> " << link.error().describe();
            EXPECT_EQ(link->id(), c.opened->id) << c.link;
            EXPECT_EQ(link->route(), c.opened->route) << c.link;
        } else {
            ASSERT_FALSE(link.has_value()) << c.link << " -> " << link->id() << " " << link->route();
            // Compares the failure as a whole, so another kind of failure carrying the same text
            // would not pass.
            EXPECT_EQ(link.error(), LinkFailure::refused(c.refused)) << c.link << " -> " << link.error().describe();
        }
    }
}

// Scheme and host match without regard to case, while the id keeps the case it was written in. A
// link that ends after the id gets the route "/", and a query or fragment is put behind that
// slash: "abc?" gives "/?". Escapes are checked but stay as written, so "a%20b" is not turned into
// a space. Three dots are an id like another, unlike one or two, and 128 characters is the longest
// id that opens; the refusals below have 129.
TEST(DeepLink, OpensTheIdAndTheRouteAsWritten)
{
    expectCases({
        opens("x-app://open/abc", "abc", "/"),
        opens("X-APP://OPEN/abc/", "abc", "/"),
        opens("x-app://open/abc/x/y?q=1#f", "abc", "/x/y?q=1#f"),
        opens("x-app://open/abc?", "abc", "/?"),
        opens("x-app://open/abc#", "abc", "/#"),
        opens("x-app://open/abc?#", "abc", "/?#"),
        opens("x-app://open/abc/a%20b", "abc", "/a%20b"),
        opens("x-app://open/abc/x/", "abc", "/x/"),
        opens("x-app://open/abc/x//y", "abc", "/x//y"),
        opens("x-app://open/My-Vu_2.local/p", "My-Vu_2.local", "/p"),
        opens("x-app://open/.../p", "...", "/p"),
        opens("x-app://open/.a", ".a", "/"),
        // Query and fragment are the page's own: they are passed on unread, escapes and all.
        opens("x-app://open/abc/x?next=%2F..%2F_vu-drem&a=/b?c#/..%00", "abc", "/x?next=%2F..%2F_vu-drem&a=/b?c#/..%00"),
        // Only the first route segment is compared with the service paths, and exactly.
        opens("x-app://open/abc/x/_vu-drem", "abc", "/x/_vu-drem"),
        opens("x-app://open/abc/_VU-DREM", "abc", "/_VU-DREM"),
        opens("x-app://open/abc/_p4x", "abc", "/_p4x"),
        opens("x-app://open/abc/...", "abc", "/..."),
        opens("x-app://open/abc/%C3%A9t%C3%A9", "abc", "/%C3%A9t%C3%A9"),
        opens("x-app://open/" + std::string(128, 'a'), std::string(128, 'a'), "/"),
    });
}

// Host and id are compared undecoded: "%6Fpen" is not open, and "a%2Db" is no id although %2D is
// an allowed hyphen. Route segments are decoded first, so "%2E%2E" is a dot segment and
// "%5Fvu-drem" the app's own route. %FF and a lone %C3 fail because their bytes are not UTF-8. For
// a route the reasons rank: undecodable, then separator or NUL, then dot segment, then own route;
// "_p4/.." is therefore refused for its dots.
TEST(DeepLink, RefusesWithTheReasonOfTheFirstFailingCheck)
{
    expectCases({
        refuses("x-app://open", "not just open and its path"),
        refuses("x-app://open:80/abc", "not just open and its path"),
        refuses("x-app://open:/abc", "not just open and its path"),
        refuses("x-app://me@open/abc", "not just open and its path"),
        refuses("x-app://@open/abc", "not just open and its path"),
        refuses("x-app://open?x", "not just open and its path"),
        refuses("x-app://open#x", "not just open and its path"),
        refuses("y-app://open/abc", "another scheme"),
        refuses("//open/abc", "another scheme"),
        refuses("", "another scheme"),
        refuses("x-app://opened/abc", "not open"),
        refuses("x-app://%6Fpen/abc", "not open"),
        refuses("x-app:///abc", "not open"),
        refuses("x-app:open/abc", "not open"),
        refuses("x-app://[::1]/abc", "not open"),
        refuses("x-app://open/", "no Vu id"),
        refuses("x-app://open//abc", "no Vu id"),
        refuses("x-app://open/?q", "no Vu id"),
        refuses("x-app://open/a%2Db", "not a Vu id"),
        refuses("x-app://open/a:b", "not a Vu id"),
        refuses("x-app://open/a~b", "not a Vu id"),
        refuses("x-app://open/" + std::string(129, 'a'), "not a Vu id"),
        refuses("x-app://open/.", "not a Vu id"),
        refuses("x-app://open/..", "not a Vu id"),
        refuses("x-app://open/../x", "not a Vu id"),
        refuses("x-app://open/./x?q", "not a Vu id"),
        refuses("x-app://open/abc//x", "not a route"),
        refuses("x-app://open/abc//", "not a route"),
        refuses("x-app://open/abc/%ZZ", "a segment that does not decode"),
        refuses("x-app://open/abc/x%4", "a segment that does not decode"),
        refuses("x-app://open/abc/%FF", "a segment that does not decode"),
        refuses("x-app://open/abc/%C3", "a segment that does not decode"),
        refuses("x-app://open/abc/a%2Fb", "a segment with a /, \\ or NUL"),
        refuses("x-app://open/abc/a%5Cb", "a segment with a /, \\ or NUL"),
        refuses("x-app://open/abc/a%00b", "a segment with a /, \\ or NUL"),
        refuses("x-app://open/abc/./x", "a dot segment"),
        refuses("x-app://open/abc/%2E%2E", "a dot segment"),
        refuses("x-app://open/abc/x/..", "a dot segment"),
        refuses("x-app://open/abc/%2e", "a dot segment"),
        refuses("x-app://open/abc/_vu-drem/x", "Vu Drem's own route"),
        refuses("x-app://open/abc/_vu-drem", "Vu Drem's own route"),
        refuses("x-app://open/abc/_p4", "Vu Drem's own route"),
        refuses("x-app://open/abc/%5Fvu-drem/signed-in", "Vu Drem's own route"),
        // Decoding runs over every segment before any is compared.
        refuses("x-app://open/abc/../%ZZ", "a segment that does not decode"),
        refuses("x-app://open/abc/_p4/%2F", "a segment with a /, \\ or NUL"),
        refuses("x-app://open/abc/_p4/..", "a dot segment"),
    });
}

// This reason outranks those about scheme, host and route: "op en" is also a wrong host, yet
// counts as no URL. A raw é is refused where its escaped form opens. An empty or ill-formed scheme
// is no URL, whereas a text with no scheme at all, such as "//open/abc", is refused above as
// another scheme. The explicit length of 20 carries the last text past its NUL; without it the
// string would end after 18 bytes and be a link that opens.
TEST(DeepLink, TextsOutsideTheUriGrammarAreNoUrl)
{
    expectCases({
        refuses("x-app://open/abc/a b", "no URL"),
        refuses("x-app://open/abc/a\\b", "no URL"),
        refuses("x-app://open/abc/\xC3\xA9", "no URL"),
        refuses("x-app://open/abc?a b", "no URL"),
        refuses("x-app://open/abc#a#b", "no URL"),
        refuses("x-app://op en/abc", "no URL"),
        refuses("x-app://a@b@open/abc", "no URL"),
        refuses("x-app://open:8x/abc", "no URL"),
        refuses("x-app://[::1/abc", "no URL"),
        refuses("1x://open/abc", "no URL"),
        refuses(":open/abc", "no URL"),
        refuses(std::string("x-app://open/abc/a\0b", 20), "no URL"),
    });
}

TEST(DeepLink, TheLengthLimitIsOnTheWholeLinkInBytes)
{
    const std::string head = "x-app://open/abc/";
    // The head is 17 bytes, so the filler brings the link to exactly the limit, which must still
    // open. The head's last slash already belongs to the route, hence the expected route starts at
    // index 16.
    const std::string atLimit = head + std::string(DeepLink::maximumLength - head.size(), 'x');
    expectCases({
        opens(atLimit, "abc", atLimit.substr(head.size() - 1)),
        // Checked before anything else, even whether the text is a URL at all.
        refuses(atLimit + "x", "longer than 8192 characters"),
        refuses(std::string(DeepLink::maximumLength + 1, ' '), "longer than 8192 characters"),
    });
}

// The scheme has to match as a whole: one that merely begins with the app's identifier and goes on
// with "-x" is refused.
TEST(DeepLink, TheAppsOwnSchemeComparesWithoutCase)
{
    const std::string scheme = kAppIdentifier;
    expectCases(
        {
            opens(scheme + "://open/abc/x", "abc", "/x"),
            opens("COM.Mollwick.VU-DREM://Open/abc", "abc", "/"),
            refuses("x-app://open/abc", "another scheme"),
            refuses("com.mollwick.vu-drem-x://open/abc", "another scheme"),
        },
        scheme);
    // The expected scheme is compared without case too, not just the one in the link.
    EXPECT_TRUE(DeepLink::parse("x-app://open/abc", "X-App").has_value());
    // An app without an identifier has the empty scheme, which no link carries.
    EXPECT_EQ(DeepLink::parse("x-app://open/abc", "").error(), LinkFailure::refused("another scheme"));
}

// Failures with a text show it between quotes and leave quotes inside it unescaped, as the
// unreadable row shows; the others are described by their bare name.
TEST(LinkFailure, DescribesTheCaseAndItsText)
{
    const std::pair<LinkFailure, std::string> cases[] = {
        { LinkFailure::refused("not open"), "refused(\"not open\")" },
        { LinkFailure::otherRelay("vu.other"), "otherRelay(\"vu.other\")" },
        { LinkFailure::unreadable("unexpected(\"no JSON\")"), "unreadable(\"unexpected(\"no JSON\")\")" },
        { LinkFailure::superseded(), "superseded" },
        { LinkFailure::notClaimed(), "notClaimed" },
        { LinkFailure::signedOut(), "signedOut" },
        { LinkFailure::unreachable(), "unreachable" },
        { LinkFailure::notRunning(), "notRunning" },
        { LinkFailure::starting(), "starting" },
        { LinkFailure::outdated(), "outdated" },
    };
    for (const auto& [failure, text] : cases)
        EXPECT_EQ(failure.describe(), text);
    // Kind and text both count in a comparison: the same kind with another text differs, and so
    // does the same text under another kind.
    EXPECT_NE(LinkFailure::refused("a"), LinkFailure::refused("b"));
    EXPECT_NE(LinkFailure::refused("a"), LinkFailure::unreadable("a"));
}

} // namespace
} // namespace vu
