/*
 * Checks the text side of CommandChannel: the request lines it writes and how it reads status
 * answers, command answers and owner links. Most tests pass strings straight to its static
 * functions, so no server is needed; the few that run a whole exchange use a directory that does
 * not exist. Expected values are either a result or the precise error, because callers can tell
 * the failures apart by it.
 */
#include "runtime/CommandChannel.h"

#include "runtime/CommandChannelPrinting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vu {
namespace {

using Error = CommandChannelError;
template<class T>
using Result = std::expected<T, Error>;

// Turns the URL into its string and passes an error on unchanged, so link and origin cases can
// share one table of strings and errors.
Result<std::string> text(const Result<Url>& url)
{
    if (!url)
        return std::unexpected(url.error());
    return url->string();
}

std::unexpected<Error> unexpected(std::string message) { return std::unexpected(Error::unexpected(std::move(message))); }

TEST(CommandChannel, RequestsAreCompactSortedAndLeaveSlashesAlone)
{
    EXPECT_EQ(CommandChannel::statusRequest(), "{\"kind\":\"status\"}\n");
    // 17 characters of JSON and the line break that ends the request.
    EXPECT_EQ(CommandChannel::statusRequest().size(), 18u);

    struct Case {
        const char* name;
        std::optional<CommandChannel::Args> args;
        const char* expected;
    };
    // No args leaves the key out, while empty args still write "args":{}. Keys come out sorted
    // whatever order they were given in, so "route" precedes "vu". A line break inside a value is
    // escaped, which leaves the closing one as the only raw line break in a request.
    for (const auto& [name, args, expected] : {
             Case { "owner-link", std::nullopt, "{\"kind\":\"command\",\"name\":\"owner-link\"}\n" },
             Case { "kestro-logout", CommandChannel::Args {}, "{\"args\":{},\"kind\":\"command\",\"name\":\"kestro-logout\"}\n" },
             Case { "vu-look-up", CommandChannel::Args { { "vu", "a/b" }, { "route", "/models/x?y=1" } },
                    "{\"args\":{\"route\":\"/models/x?y=1\",\"vu\":\"a/b\"},\"kind\":\"command\",\"name\":\"vu-look-up\"}\n" },
             Case { "say", CommandChannel::Args { { "text", "caf\xc3\xa9 \"quoted\"\n" } },
                    "{\"args\":{\"text\":\"caf\xc3\xa9 \\\"quoted\\\"\\n\"},\"kind\":\"command\",\"name\":\"say\"}\n" },
         }) {
        EXPECT_EQ(CommandChannel::commandRequest(name, args), expected) << name;
    }
}

TEST(CommandChannel, StatusAnswers)
{
    struct Case {
        const char* answer;
        Result<std::string> expected;
    };
    // A port must be a JSON number with a whole value from 1 to 65535: 80.0 passes as 80, while
    // 80.5 and "80" do not. The kind is matched with its case and decides first, so "starting"
    // wins even with a junk port. Unknown members are ignored.
    const Case cases[] = {
        { R"({"kind":"running","port":1})", "http://127.0.0.1:1" },
        { R"({"kind":"running","port":65535})", "http://127.0.0.1:65535" },
        { R"({"kind":"running","port":80.0,"extra":[1]})", "http://127.0.0.1:80" },
        { R"({"kind":"running","port":0})", unexpected("status running") },
        { R"({"kind":"running","port":65536})", unexpected("status running") },
        { R"({"kind":"running","port":80.5})", unexpected("status running") },
        { R"({"kind":"running","port":-80})", unexpected("status running") },
        { R"({"kind":"running","port":"80"})", unexpected("status running") },
        { R"({"kind":"running","port":true})", unexpected("status running") },
        { R"({"kind":"running","port":null})", unexpected("status running") },
        { R"({"kind":"running"})", unexpected("status running") },
        { R"({"kind":"starting","port":4000})", std::unexpected(Error::starting()) },
        { R"({"kind":"starting","port":"junk"})", std::unexpected(Error::starting()) },
        { R"({"kind":"Running","port":4000})", unexpected("status Running") },
        { R"({"kind":"stopped"})", unexpected("status stopped") },
        { R"({"kind":null,"port":4000})", unexpected("status without kind") },
        { R"({"kind":7})", unexpected("status without kind") },
        { R"({"port":4000})", unexpected("status without kind") },
        { "", unexpected("no JSON object") },
        { "[]", unexpected("no JSON object") },
        { R"("running")", unexpected("no JSON object") },
        { "4000", unexpected("no JSON object") },
        { R"({"kind":"running")", unexpected("no JSON object") },
    };
    for (const auto& [answer, expected] : cases)
        EXPECT_EQ(text(CommandChannel::readStatus(answer)), expected) << answer;
}

TEST(CommandChannel, AStatusExchangeThatFailsReadsAsNoJsonObject)
{
    // Whatever went wrong in the exchange, the status reader gives one and the same error; the
    // cause is not passed on.
    for (const auto& failure : { Error::noVu(), Error::silent(), Error::notOwners(), Error::cancelled(),
                                 Error::unexpected("poll: EBADF") })
        EXPECT_EQ(text(CommandChannel::readStatus(std::unexpected(failure))), unexpected("no JSON object"))
            << failure.describe();
}

// An answer type with a reading of its own: "count" is required and must be an integer.
struct Tally {
    int count;
    static std::optional<Tally> decode(const Json& value)
    {
        // Checked before the value is read, because get<int> on a missing or non-numeric member
        // would throw and not give nullopt.
        if (!value.is_object() || !value.contains("count") || !value["count"].is_number_integer())
            return std::nullopt;
        return Tally { value["count"].get<int>() };
    }
    friend bool operator==(const Tally&, const Tally&) = default;
};

TEST(CommandChannel, NamedCommandAnswers)
{
    struct Case {
        const char* answer;
        Result<std::string> expected;
    };
    // A kind that is missing or null counts as no answer, but one of another type, such as 3,
    // makes the whole text unreadable; the status reader treats both alike. An empty value is
    // still a valid string. The last case holds the byte 0xFF, which is not UTF-8 and fails to
    // parse.
    const Case cases[] = {
        { R"({"kind":"answer","value":"http://x/"})", "http://x/" },
        { R"({"value":"","kind":"answer","more":1})", "" },
        { R"({"kind":"answer"})", unexpected("owner-link answered no value the app reads") },
        { R"({"kind":"answer","value":null})", unexpected("owner-link answered no value the app reads") },
        { R"({"kind":"answer","value":5})", unexpected("owner-link answered no value the app reads") },
        { R"({"kind":"answer","value":["x"]})", unexpected("owner-link answered no value the app reads") },
        { R"({"kind":"starting","value":"x"})", std::unexpected(Error::starting()) },
        { R"({"kind":"unknown"})", std::unexpected(Error::unknownCommand("owner-link")) },
        { R"({"kind":"Answer","value":"x"})", unexpected("owner-link answered Answer") },
        { R"({"kind":"","value":"x"})", unexpected("owner-link answered ") },
        { R"({"value":"x"})", unexpected("owner-link answered nothing") },
        { R"({"kind":null,"value":"x"})", unexpected("owner-link answered nothing") },
        { R"({"kind":3,"value":"x"})", unexpected("no JSON object") },
        { R"({"kind":{},"value":"x"})", unexpected("no JSON object") },
        { "", unexpected("no JSON object") },
        { R"(["answer"])", unexpected("no JSON object") },
        { R"("answer")", unexpected("no JSON object") },
        { "{\"kind\":\"answer\",\"value\":\"\xff\"}", unexpected("no JSON object") },
    };
    for (const auto& [answer, expected] : cases)
        EXPECT_EQ(CommandChannel::readAnswer<std::string>("owner-link", answer), expected) << answer;
}

TEST(CommandChannel, TheAnswerTypeDecidesWhatItsValueNeeds)
{
    // The extra member "x" does no harm: decode looks only at what it needs.
    EXPECT_EQ(CommandChannel::readAnswer<Tally>("tally", R"({"kind":"answer","value":{"count":3,"x":0}})"),
              Tally { 3 });
    // An answer of the right kind whose value decode rejects is an error naming the command, not a
    // missing answer.
    for (auto answer : { R"({"kind":"answer","value":{"count":"3"}})", R"({"kind":"answer","value":{}})",
                         R"({"kind":"answer","value":3})" })
        EXPECT_EQ(CommandChannel::readAnswer<Tally>("tally", answer), unexpected("tally answered no value the app reads"))
            << answer;
}

TEST(CommandChannel, OwnerLinksMustPointAtTheSameLocalServer)
{
    // Parsed from a literal, so the dereference cannot meet an empty result unless the parser
    // itself breaks.
    const auto origin = *Url::parse("http://127.0.0.1:4000");
    const auto notTheVus = unexpected("an owner link that is not the Vu's");
    struct Case {
        const char* link;
        Result<std::string> expected;
    };
    // A link must match the origin in scheme, host and port, have a path that ends exactly at
    // "/sign-in/owner/" after its first segment, and carry a fragment that is not empty. The first
    // segment may differ, as "_p4" shows. Other spellings of the same machine, such as localhost
    // or 127.1, are refused. The comparison uses the normalized URL, so "%5Fvu-drem" and "x/.."
    // pass once they are resolved, while "owner/../../x/" ends up at another path.
    const Case cases[] = {
        { "http://127.0.0.1:4000/_vu-drem/sign-in/owner/#token", "http://127.0.0.1:4000/_vu-drem/sign-in/owner/#token" },
        { "http://127.0.0.1:4000/_p4/sign-in/owner/#t0k%20en", "http://127.0.0.1:4000/_p4/sign-in/owner/#t0k%20en" },
        { "http://127.0.0.1:4000/_vu-drem/sign-in/owner/?next=/a#t", "http://127.0.0.1:4000/_vu-drem/sign-in/owner/?next=/a#t" },
        { "http://localhost:4000/_vu-drem/sign-in/owner/#token", notTheVus },
        { "http://127.1:4000/_vu-drem/sign-in/owner/#token", notTheVus },
        // The URL parser already refuses an escaped address.
        { "http://127.0.0.%31:4000/_vu-drem/sign-in/owner/#token", unexpected("an owner-link answer without a link") },
        { "https://127.0.0.1:4000/_vu-drem/sign-in/owner/#token", notTheVus },
        { "http://127.0.0.1:4001/_vu-drem/sign-in/owner/#token", notTheVus },
        { "http://127.0.0.1/_vu-drem/sign-in/owner/#token", notTheVus },
        { "http://127.0.0.1:4000/_vu-drem/sign-in/owner/x#token", notTheVus },
        { "http://127.0.0.1:4000/_vu-drem/sign-in/owner#token", notTheVus },
        { "http://127.0.0.1:4000/_vu-drem/sign-in/kestro/#token", notTheVus },
        { "http://127.0.0.1:4000/_vu-drem/sign-in/owner/#", notTheVus },
        { "http://127.0.0.1:4000/_vu-drem/sign-in/owner/", notTheVus },
        // Judged as parsed, the form the page loads: user info is refused wherever its "@" falls.
        { "http://x@127.0.0.1@127.0.0.1:4000/_vu-drem/sign-in/owner/#t", notTheVus },
        { "http://x@127.0.0.1:4000/_vu-drem/sign-in/owner/#t", notTheVus },
        { "http://@127.0.0.1:4000/_vu-drem/sign-in/owner/#t", notTheVus },
        { "http://127.0.0.1:4000/_vu-drem/sign-in/owner/../../x/#t", notTheVus },
        { "HTTP://127.0.0.1:4000/%5Fvu-drem/sign-in/%6Fwner/#token", "http://127.0.0.1:4000/_vu-drem/sign-in/owner/#token" },
        { "http://127.0.0.1:4000/_vu-drem/x/../sign-in/owner/#t", "http://127.0.0.1:4000/_vu-drem/sign-in/owner/#t" },
        { "", unexpected("an owner-link answer without a link") },
        { "/_vu-drem/sign-in/owner/#token", unexpected("an owner-link answer without a link") },
    };
    for (const auto& [link, expected] : cases)
        EXPECT_EQ(text(CommandChannel::readOwnerLink(link, origin)), expected) << link;
}

TEST(CommandChannel, OwnerLinkPortsAreEqualWhenBothAreAbsent)
{
    // Absent equals absent; a link without a port is still refused when the origin has port 4000,
    // as in the table above.
    const auto link = "http://127.0.0.1/_vu-drem/sign-in/owner/#token";
    EXPECT_EQ(text(CommandChannel::readOwnerLink(link, *Url::parse("http://127.0.0.1"))), link);
}

TEST(CommandChannel, AMissingDirectoryIsNoJsonObjectForStatusButNoVuForNamedCommands)
{
    test::TempDir tmp;
    CommandChannel channel(tmp / "gone");
    // The missing directory is the same failure in the three calls, but only the status reading
    // hides it; a named command and the owner link report noVu.
    EXPECT_EQ(text(test::runTask(channel.origin())), unexpected("no JSON object"));
    EXPECT_EQ(test::runTask(channel.run<std::string>("owner-link")), std::unexpected(Error::noVu()));
    EXPECT_EQ(text(test::runTask(channel.ownerLink(*Url::parse("http://127.0.0.1:4000")))),
              std::unexpected(Error::noVu()));
}

TEST(CommandChannel, ChannelsAreEqualAndHashByTheirDirectory)
{
    // The first directory appears twice. The set drops the copy only if equal channels also have
    // equal hashes, so a size of 2 tests both together.
    std::unordered_set<CommandChannel> channels { CommandChannel("/home/u/vus/a"), CommandChannel("/home/u/vus/a"),
                                                  CommandChannel("/home/u/vus/b") };
    EXPECT_EQ(channels.size(), 2u);
    EXPECT_EQ(CommandChannel("/home/u/vus/a"), CommandChannel("/home/u/vus/a"));
    EXPECT_NE(CommandChannel("/home/u/vus/a"), CommandChannel("/home/u/vus/b"));
}

} // namespace
} // namespace vu
