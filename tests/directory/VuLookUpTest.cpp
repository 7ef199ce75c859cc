/*
 * Checks how VuLookUp::read turns a server's reply into a result or a CommandChannelError, and
 * which arguments VuLookUp::args builds for the command. A table pairs each answer value with its
 * expected result, and answer() puts the common envelope around the value before it is read. The
 * unknown reply carries no value, so it is checked after the table.
 */
#include "directory/VuLookUp.h"

#include "runtime/CommandChannelPrinting.h"

#include <gtest/gtest.h>

namespace vu {

// Stands outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup, in the namespace of VuLookUp itself.
inline void PrintTo(const VuLookUp& v, std::ostream* os) { *os << v.describe(); }

namespace {

using Error = CommandChannelError;
template<class T>
using Result = std::expected<T, Error>;

std::unexpected<Error> unexpected(std::string message) { return std::unexpected(Error::unexpected(std::move(message))); }

// The value is pasted in as raw JSON, neither quoted nor escaped, so it must be a complete JSON
// text: {"kind":"notClaimed"} becomes {"kind":"answer","value":{"kind":"notClaimed"}}.
std::string answer(std::string_view value) { return "{\"kind\":\"answer\",\"value\":" + std::string(value) + "}"; }

TEST(VuLookUp, Answers)
{
    const std::string server = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    // A field with its key but no enclosing braces, so a row can append it after its own fields
    // and then close the object with "}".
    const std::string good = R"("vu":{"gateway":"https://gw.example","organization":"o1","server":")" + server + "\"}";
    const auto noKestroVu = unexpected("vu-look-up named no Kestro Vu");
    struct Case {
        std::string value;
        Result<VuLookUp> expected;
    };
    // The relay is compared exactly: VU.KESTRO and vu.kestro.example both read as another relay,
    // even with kind unreachable or signedOut. Only notClaimed may leave the relay out. For kind
    // vu, a missing, empty or malformed part gives noKestroVu, while a field of the wrong JSON
    // type, such as "server":1, gives the error for a value that can't be read.
    const Case cases[] = {
        { R"({"kind":"vu","relay":"vu.kestro",)" + good + "}",
          VuLookUp::vu(Vu::ID::kestro("https://gw.example", "o1", server)) },
        { R"({"kind":"vu","relay":"vu.kestro","extra":1,)" + good + "}",
          VuLookUp::vu(Vu::ID::kestro("https://gw.example", "o1", server)) },
        { R"({"kind":"notClaimed","relay":"vu.kestro",)" + good + "}", VuLookUp::notClaimed() },
        { R"({"kind":"notClaimed"})", VuLookUp::notClaimed() },
        { R"({"kind":"vu","relay":"vu.other"})", VuLookUp::otherRelay("vu.other") },
        { R"({"kind":"signedOut","relay":"vu.kestro.example",)" + good + "}", VuLookUp::otherRelay("vu.kestro.example") },
        { R"({"kind":"unreachable","relay":"VU.KESTRO"})", VuLookUp::otherRelay("VU.KESTRO") },
        { R"({"kind":"unreachable","relay":"vu.kestro"})", VuLookUp::unreachable() },
        { R"({"kind":"signedOut","relay":"vu.kestro"})", VuLookUp::signedOut() },
        { R"({"kind":"unreachable"})", unexpected("vu-look-up answered unreachable of no relay") },
        { R"({"kind":"vu",)" + good + "}", unexpected("vu-look-up answered vu of no relay") },
        { R"({"kind":"Vu","relay":"vu.kestro"})", unexpected("vu-look-up answered Vu") },
        { R"({"kind":"NotClaimed"})", unexpected("vu-look-up answered NotClaimed") },
        { R"({"kind":"","relay":"vu.kestro"})", unexpected("vu-look-up answered ") },
        { R"({"kind":"vu","relay":"vu.kestro"})", noKestroVu },
        { R"({"kind":"vu","relay":"vu.kestro","vu":{}})", noKestroVu },
        { R"({"kind":"vu","relay":"vu.kestro","vu":{"gateway":"https://gw.example","organization":"","server":")" + server
              + "\"}}",
          noKestroVu },
        { R"({"kind":"vu","relay":"vu.kestro","vu":{"gateway":"ftp://gw.example","organization":"o1","server":")" + server
              + "\"}}",
          noKestroVu },
        { R"({"kind":"vu","relay":"vu.kestro","vu":{"gateway":"https://gw.example","organization":"o1","server":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427"}})",
          noKestroVu },
        { R"({"kind":"vu","relay":"vu.kestro","vu":{"gateway":"https://gw.example","organization":"o1"}})", noKestroVu },
        { R"({"relay":"vu.kestro"})", unexpected("vu-look-up answered no value the app reads") },
        { R"({"kind":"vu","relay":7})", unexpected("vu-look-up answered no value the app reads") },
        { R"({"kind":"vu","relay":"vu.kestro","vu":"x"})", unexpected("vu-look-up answered no value the app reads") },
        { R"({"kind":"vu","relay":"vu.kestro","vu":{"server":1}})", unexpected("vu-look-up answered no value the app reads") },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(VuLookUp::read(answer(value)), expected) << value;

    // The reply doesn't say which command was unknown, so read supplies the name vu-look-up
    // itself.
    EXPECT_EQ(VuLookUp::read(R"({"kind":"unknown"})"), std::unexpected(Error::unknownCommand("vu-look-up")));
}

TEST(VuLookUp, TheLinksTextAndRouteAreSentUnchanged)
{
    // The space, slashes, ? and # would show any escaping or splitting of either text.
    EXPECT_EQ(VuLookUp::args("Lab Server/x", "/models/a?b=1#c"),
              (CommandChannel::Args { { "vu", "Lab Server/x" }, { "route", "/models/a?b=1#c" } }));
}

} // namespace
} // namespace vu
