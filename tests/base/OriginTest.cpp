/*
 * Feeds tables of addresses, hosts and routes to Origin and PageRoute and compares the text or
 * verdict that comes back. Origin reduces scheme, host and port to one canonical text, and its
 * equality and hash are checked against that. PageRoute tells page routes from service paths,
 * turns addresses into routes and back, and compares addresses by origin. Refused input shows as
 * an empty optional or as false, so good and refused rows share a table.
 */
#include "base/Origin.h"
#include "base/PageRoute.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vu {
namespace {

// Folds a refused origin and its text into one optional, so a table row can expect either without
// dereferencing an empty origin.
std::optional<std::string> serialized(std::optional<std::string_view> scheme, std::optional<std::string_view> host,
                                      std::optional<int> port)
{
    auto origin = Origin::of(scheme, host, port);
    if (!origin)
        return std::nullopt;
    return origin->serialized();
}

using test::url;

// A default port belongs to its scheme: 80 is dropped for http but stays on https and ws, and 443
// is dropped for https but stays on http. Port 0 counts as no port.
TEST(Origin, SchemesArePortsAreDroppedOnlyWhenTheyAreTheDefaultOrZero)
{
    struct Case {
        std::optional<std::string_view> scheme, host;
        std::optional<int> port;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "HTTP", "A.B", 80, "http://a.b" },
        { "https", "a.b", 443, "https://a.b" },
        { "https", "a.b", 80, "https://a.b:80" },
        { "http", "a.b", 443, "http://a.b:443" },
        { "http", "a.b", 0, "http://a.b" },
        { "http", "a.b", std::nullopt, "http://a.b" },
        { "ws", "a.b", 80, "ws://a.b:80" },
        { "x-custom", "a.b", 7, "x-custom://a.b:7" },
        { "http", "::1", 8080, "http://[::1]:8080" },
        { std::nullopt, "a.b", 80, std::nullopt },
        { "http", std::nullopt, 80, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(serialized(c.scheme, c.host, c.port), c.expected) << c.host.value_or("(none)");
}

TEST(Origin, CanonicalHosts)
{
    struct Case {
        std::string_view host;
        std::optional<std::string> expected;
    };
    // In IPv4 the last part fills the bytes that the earlier parts leave: in 1.2.65535 it covers
    // two bytes, giving 255.255, and 65536 no longer fits. A leading 0 means octal, so 0177 is 127
    // and 08 is refused. A numeric last label commits the host to IPv4, so a.123 is refused, while
    // a.0x1g stays a name.
    const Case cases[] = {
        // IPv6: brackets optional, RFC 5952 text, no zones.
        { "::1", "[::1]" },
        { "[::1]", "[::1]" },
        { "[0:0:0:0:0:0:0:1]", "[::1]" },
        { "::", "[::]" },
        { "2001:DB8:0:0:1:0:0:1", "[2001:db8::1:0:0:1]" },
        { "2001:db8:0:0:0:1:0:0", "[2001:db8::1:0:0]" },
        { "1:0:2:3:4:5:6:7", "[1:0:2:3:4:5:6:7]" },
        { "1:0:0:2:0:0:0:3", "[1:0:0:2::3]" },
        { "0:0:1:2:3:4:5:6", "[::1:2:3:4:5:6]" },
        { "1:2:3:4:5:6:0:0", "[1:2:3:4:5:6::]" },
        { "00ab:0CD:1:2:3:4:5:6", "[ab:cd:1:2:3:4:5:6]" },
        { "::ffff:1.2.3.4", "[::ffff:102:304]" },
        { "fe80::1%en0", std::nullopt },
        { "[fe80::1%25en0]", std::nullopt },
        { "[fe80::1]", "[fe80::1]" },
        { "1::2::3", std::nullopt },
        { "::g", std::nullopt },
        { "[::1", std::nullopt },
        // IPv4 by the classic reading.
        { "127.0.0.1", "127.0.0.1" },
        { "127.1", "127.0.0.1" },
        { "127.0.1", "127.0.0.1" },
        { "0x7f000001", "127.0.0.1" },
        { "0X7F000001", "127.0.0.1" },
        { "2130706433", "127.0.0.1" },
        { "0177.0.0.01", "127.0.0.1" },
        { "127.0.0.1.", "127.0.0.1" },
        { "0x", "0.0.0.0" },
        { "4294967295", "255.255.255.255" },
        { "4294967296", std::nullopt },
        { "99999999999999999999999", std::nullopt },
        { "1.2.3.256", std::nullopt },
        { "1.2.65535", "1.2.255.255" },
        { "1.2.65536", std::nullopt },
        { "256.1", std::nullopt },
        { "1.2.3.4.5", std::nullopt },
        { "08.1.1.1", std::nullopt },
        { "1..1", std::nullopt },
        { "a.123", std::nullopt },
        { "a.0x1g", "a.0x1g" },
        // Names.
        { "A.B", "a.b" },
        { "a.b.", "a.b." },
        { "[a.b]", "a.b" },
        { "a_b.c", "a_b.c" },
        { "x-y.example", "x-y.example" },
        { "a b", std::nullopt },
        { "b\xc3\xbc.de", std::nullopt },
        { "a|b", std::nullopt },
        { "a@b", std::nullopt },
        { "a/b", std::nullopt },
        { "a%62", std::nullopt },
        { "a^b", std::nullopt },
        { "", std::nullopt },
        { "[]", std::nullopt },
    };
    for (const auto& [host, expected] : cases)
        EXPECT_EQ(Origin::canonicalHost(host), expected) << host;
}

// The host is decoded before it is judged: %41 becomes A and is then lower-cased, while %20
// becomes a space, which is refused. The blank and file addresses have no host to build an origin
// from.
TEST(Origin, FromAddressesUseTheDecodedHostAndTheirPort)
{
    EXPECT_EQ(Origin::of(url("https://%41b.example/x?y#z"))->serialized(), "https://ab.example");
    EXPECT_EQ(Origin::of(url("HTTP://[0:0::1]:8080/"))->serialized(), "http://[::1]:8080");
    EXPECT_EQ(Origin::of(url("https://h:0/"))->serialized(), "https://h");
    EXPECT_FALSE(Origin::of(url("about:blank")));
    EXPECT_FALSE(Origin::of(url("https://exa%20mple.com/")));
    EXPECT_FALSE(Origin::of(url("file:///tmp/x")));
}

TEST(Origin, EqualAndHashedByItsText)
{
    // The first three differ only in case and in how the default port is given, so they collapse
    // into one element; port 81 makes the second. The hash must agree with equality, or equal
    // origins could end up in different buckets.
    std::unordered_set<Origin> origins { *Origin::of("http", "A", 80), *Origin::of("HTTP", "a", std::nullopt),
                                         *Origin::of("http", "a", 0), *Origin::of("http", "a", 81) };
    EXPECT_EQ(origins.size(), 2u);
}

// The slash after a service name belongs to the prefix: /_p4 and /_vu-dremx are still page routes,
// /_p4/x is not. A service path behind the ? does not count.
TEST(PageRoute, ServicePathsAreNoPageRoutes)
{
    struct Case {
        std::string_view route;
        bool expected;
    };
    // Escapes are decoded once: %5F becomes an underscore and completes a service name, but %255F
    // does not, and %2F never becomes a separator. Dot segments work both ways: /_vu-drem/. loads
    // as /_vu-drem/ and is refused, /_vu-drem/.. loads as / and is a page.
    for (const auto& [route, expected] : {
             Case { "/", true },
             Case { "/models/a?b#c", true },
             Case { "/_vu-dremx", true },
             Case { "/_vu-drem", true },
             Case { "/_p4", true },
             Case { "/_vu-drem/", false },
             Case { "/_vu-drem/signed-in", false },
             Case { "/_p4/x", false },
             Case { "", true },
             // Judged as loaded: unreserved escapes decoded, backslashes as slashes, dot segments removed.
             Case { "/%5Fvu-drem/signed-in", false },
             Case { "/%5fp4/x?y", false },
             Case { "/a/../_vu-drem/signed-in", false },
             Case { "/./_p4/x", false },
             Case { "/%2e%2e/_vu-drem/x", false },
             Case { "/a/%2E./b/../../_vu-drem/x#f", false },
             Case { "/a\\..\\_vu-drem\\x", false },
             Case { "/_vu-drem/.", false },
             // GLib keeps "..\\" as a segment; the engine then reads the backslashes as slashes.
             Case { "/_p4/./..\\\\/../\\\\/../\\", false },
             Case { "/../_p4/..\\x", true },
             Case { "/_vu-drem/..", true },
             Case { "/_vu-drem%2Fx", true },
             Case { "/a/_vu-drem/x", true },
             Case { "/x?/_vu-drem/", true },
             Case { "/%255Fvu-drem/x", true },
         })
        EXPECT_EQ(PageRoute::is(route), expected) << route;
    EXPECT_EQ(PageRoute::loadedPath("/a/./b/../c/%7Ed%2F?q#f"), "/a/c/~d%2F");
}

TEST(PageRoute, RoutesOfAddressesKeepTheirEscapes)
{
    struct Case {
        std::string_view address;
        std::optional<std::string> expected;
    };
    for (const auto& [address, expected] : {
             Case { "http://h", "/" },
             Case { "http://h/", "/" },
             Case { "http://h/a?b=1#c", "/a?b=1#c" },
             Case { "http://h/a%20b?q=%2F#f%23", "/a%20b?q=%2F#f%23" },
             Case { "http://h/a?#", "/a?#" },
             Case { "http://h/_vu-drem/signed-in", std::nullopt },
             Case { "http://h/_p4/sign-in/owner/#x", std::nullopt },
             Case { "http://h/_vu-dremx", "/_vu-dremx" },
         })
        EXPECT_EQ(PageRoute::route(url(address)), expected) << address;
}

// The route is taken as a path, not resolved as a reference: a leading // would then name a new
// host, but here it stays behind h:8443. A route without a leading slash, the empty one included,
// falls back to the root. The base's own path, query and fragment are dropped.
TEST(PageRoute, AddressesStayOnTheOriginOfTheirBase)
{
    const auto base = url("https://h:8443/some/page?x#y");
    struct Case {
        std::string_view route;
        std::string expected;
    };
    for (const auto& [route, expected] : {
             Case { "/a/b?c", "https://h:8443/a/b?c" },
             Case { "/a#frag", "https://h:8443/a#frag" },
             Case { "a/b", "https://h:8443/" },
             Case { "", "https://h:8443/" },
             Case { "//evil.example/x", "https://h:8443//evil.example/x" },
             Case { "/@evil.example", "https://h:8443/@evil.example" },
         })
        EXPECT_EQ(PageRoute::address(route, base).string(), expected) << route;

    EXPECT_EQ(PageRoute::address("/a", url("https://H:443/x")).string(), "https://h/a");
    EXPECT_EQ(PageRoute::address("/a", url("about:blank")).string(), "about:blank");
    for (auto route : { "//evil.example/x", "/@evil.example", "/a/../../x" })
        EXPECT_TRUE(PageRoute::sameOrigin(PageRoute::address(route, base), base)) << route;
}

// An address without an origin matches nothing, not even itself, as the two about:blank show.
// Otherwise canonical origins are compared, so case, a written default port and the short IPv4
// form make no difference.
TEST(PageRoute, SameOriginNeedsBothOrigins)
{
    EXPECT_TRUE(PageRoute::sameOrigin(url("https://h/a"), url("https://H:443/b")));
    EXPECT_TRUE(PageRoute::sameOrigin(url("http://127.1:80/a"), url("http://127.0.0.1/b")));
    EXPECT_FALSE(PageRoute::sameOrigin(url("https://h/a"), std::nullopt));
    EXPECT_FALSE(PageRoute::sameOrigin(url("https://h/a"), url("http://h/a")));
    EXPECT_FALSE(PageRoute::sameOrigin(url("https://h/a"), url("https://h:444/a")));
    EXPECT_FALSE(PageRoute::sameOrigin(url("about:blank"), url("about:blank")));
}

// Query and fragment are ignored, but a slash at the end or %2F in place of the separator makes it
// another path, and another port another origin.
TEST(PageRoute, TheSignInDocumentIsOneExactPathOnTheOrigin)
{
    const auto origin = url("http://127.0.0.1:4000");
    EXPECT_TRUE(PageRoute::isSignInDocument(url("http://127.0.0.1:4000/_vu-drem/signed-in"), origin));
    EXPECT_TRUE(PageRoute::isSignInDocument(url("http://127.0.0.1:4000/_vu-drem/signed-in?x#y"), origin));
    EXPECT_FALSE(PageRoute::isSignInDocument(url("http://127.0.0.1:4000/_vu-drem/signed-in/"), origin));
    EXPECT_FALSE(PageRoute::isSignInDocument(url("http://127.0.0.1:4000/_vu-drem%2Fsigned-in"), origin));
    EXPECT_FALSE(PageRoute::isSignInDocument(url("http://127.0.0.1:4001/_vu-drem/signed-in"), origin));
}

} // namespace
} // namespace vu
