/*
 * Feeds hand-written answer lines to the static readers of KestroCommands and compares the parsed
 * value, or the exact error, with an expected one. The checks for ids, gateways and openable
 * addresses are tested on their own first, because rows of the reader tests rely on the same
 * rules. Most tests are tables: a local Case pairs an input with its expectation, and the loop
 * prints the input when a row fails. answer() puts a JSON value into the line shape the readers
 * take, while own() and listing() build the two sides of the rows about single servers. The last
 * tests cover the arguments sent with a command and the hashing of sign-in handles.
 */
#include "directory/KestroCommands.h"

#include "runtime/CommandChannelPrinting.h"

#include "base/Log.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vu {
namespace {

using Error = CommandChannelError;
// Has the shape the readers return, so a row can hold a value or a std::unexpected, and EXPECT_EQ
// compares whichever side is present.
template<class T>
using Result = std::expected<T, Error>;

constexpr const char* id1 = "00000000-0000-0000-0000-000000000000";
// Contains hex letters on purpose: rows respell it in upper case to show that the same digits are
// then refused.
constexpr const char* id2 = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";

// Returns std::unexpected<Error> rather than a Result, so one helper converts to the Result of
// whichever table uses it.
std::unexpected<Error> unexpected(std::string message) { return std::unexpected(Error::unexpected(std::move(message))); }

// An answer line carrying `value` as the command's answer.
std::string answer(std::string_view value) { return "{\"kind\":\"answer\",\"value\":" + std::string(value) + "}"; }

// An id is five groups of 8-4-4-4-12 lower-case hex digits and nothing around them. The row with
// the doubled hyphen keeps the right overall length, so a check of the length alone would accept
// it; braces and missing hyphens are refused too.
TEST(KestroChecks, ServerIdsAreLowerCaseUuids)
{
    struct Case {
        std::string_view text;
        bool expected;
    };
    // Spelling out Case in each element lets the loop deduce an initializer_list, whose array
    // lives until the loop ends, so the bindings may refer into it.
    for (const auto& [text, expected] : {
             Case { "00000000-0000-0000-0000-000000000000", true },
             Case { "1b4e28ba-2fa1-11d2-883f-0016d3cca427", true },
             Case { "1B4E28BA-2FA1-11D2-883F-0016D3CCA427", false },
             Case { "000000000-0000-0000-0000-000000000000", false },
             Case { "00000000-0000-0000-0000-000000000000-0000", false },
             Case { "00000000-0000-0000-0000--00000000000", false },
             Case { "00000000-0000-0000-0000-00000000000g", false },
             Case { "{00000000-0000-0000-0000-000000000000}", false },
             Case { "00000000000000000000000000000000", false },
             Case { "", false },
         })
        EXPECT_EQ(isKestroServerID(text), expected) << text;
}

// A gateway needs the http or https scheme, the two slashes and a host that is not empty; port,
// path and query are free. Plain http is accepted for any host here, which isKestroAddress does
// not allow.
TEST(KestroChecks, GatewaysAreHttpOrHttpsAddressesWithAHost)
{
    struct Case {
        std::string_view text;
        bool expected;
    };
    for (const auto& [text, expected] : {
             Case { "https://gw.example", true },
             Case { "https://gw.example/any/path?q", true },
             Case { "http://10.1.2.3:8081", true },
             Case { "http://anything", true },
             Case { "ftp://gw.example", false },
             Case { "wss://gw.example", false },
             Case { "https:///path", false },
             Case { "https:gw.example", false },
             Case { "gw.example", false },
             Case { "", false },
         })
        EXPECT_EQ(isKestroGateway(text), expected) << text;
}

// Stricter than the gateway check: https may name any host, plain http just the loopback host by
// name or by its full numeric form, so the shortened numeric form is refused. A user part is
// refused even when nothing stands before the @ sign, and so is a percent sign in the host.
TEST(KestroChecks, AddressesTheAppOpensAreHttpsOrHttpOnThisMachine)
{
    struct Case {
        std::string_view text;
        bool expected;
    };
    for (const auto& [text, expected] : {
             Case { "https://kestro.example/sign-in?x=1#y", true },
             Case { "https://kestro.example:8443/", true },
             Case { "http://localhost:4100/sign-in", true },
             Case { "http://127.0.0.1:4100/", true },
             Case { "http://192.168.1.4:4100/", false },
             Case { "http://127.1:4100/", false },
             Case { "http://kestro.example/", false },
             Case { "https://user@kestro.example/", false },
             Case { "https://user:pw@kestro.example/", false },
             Case { "https://@kestro.example/", false },
             Case { "https://exa%20mple.com/", false },
             Case { "file:///etc/passwd", false },
             Case { "javascript://kestro.example/%0Aalert(1)", false },
             Case { "x-other://kestro.example/", false },
         }) {
        // Each row has to parse, including those expected to be refused; otherwise a false result
        // could come from the parser instead of the check. The assertion also guards the
        // dereference on the next line.
        auto url = Url::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(isKestroAddress(*url), expected) << text;
    }
}

// readStatus goes by the server field, not by the status word: the second row has no status and
// still yields its id. A missing or null server gives an empty KestroStatus, and an empty or null
// name becomes nullopt. Text that is no valid id and a value of the wrong type fail with different
// messages.
TEST(KestroCommands, StatusAnswers)
{
    struct Case {
        std::string line;
        Result<KestroStatus> expected;
    };
    // The last row's line holds no command name, so the one in the expected error has to come from
    // readStatus itself.
    const Case cases[] = {
        { answer(R"({"status":"signedIn","server":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","name":""})"),
          KestroStatus { id2, std::nullopt } },
        { answer(R"({"server":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","name":"lab"})"), KestroStatus { id2, "lab" } },
        { answer(R"({"status":"signedOut"})"), KestroStatus {} },
        { answer(R"({"server":null,"name":null})"), KestroStatus {} },
        { answer(R"({"server":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427"})"),
          unexpected("kestro-status named no Kestro server id") },
        { answer(R"({"server":"../../etc"})"), unexpected("kestro-status named no Kestro server id") },
        { answer(R"({"server":7})"), unexpected("kestro-status answered no value the app reads") },
        { answer(R"("x")"), unexpected("kestro-status answered no value the app reads") },
        { R"({"kind":"unknown"})", std::unexpected(Error::unknownCommand("kestro-status")) },
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(KestroCommands::readStatus(line), expected) << line;
}

// Both commands answer in the same form and share readAccount. Signed in requires an organization
// that is not empty; the other known words all read as signed out and ignore the organization.
// Words are matched by case, so SignedIn is an error that quotes the word.
TEST(KestroCommands, AccountAnswersForEitherCommand)
{
    struct Case {
        // Goes to readAccount and has to stand in the row's expected message as well, since the
        // reader builds the message from it.
        const char* command;
        std::string line;
        Result<KestroAccountState> expected;
    };
    // A missing or null status cannot be read at all, whereas an empty one is read and matches no
    // known word. That is why the message expected for it ends in a blank, with the empty word
    // quoted after it.
    const Case cases[] = {
        { "kestro-status", answer(R"({"status":"signedIn","organization":"o1"})"), KestroAccountState::signedIn("o1") },
        { "kestro-status", answer(R"({"status":"signedOut","organization":"o1"})"), KestroAccountState::signedOut() },
        { "kestro-status", answer(R"({"status":"signingIn"})"), KestroAccountState::signedOut() },
        { "kestro-logout", answer(R"({"status":"signInAgain"})"), KestroAccountState::signedOut() },
        { "kestro-logout", answer(R"({"status":"signedIn","organization":""})"),
          unexpected("kestro-logout answered a sign-in without its organization") },
        { "kestro-status", answer(R"({"status":"signedIn"})"),
          unexpected("kestro-status answered a sign-in without its organization") },
        { "kestro-logout", answer(R"({"status":"SignedIn","organization":"o1"})"),
          unexpected("kestro-logout answered SignedIn") },
        { "kestro-status", answer(R"({"status":""})"), unexpected("kestro-status answered ") },
        { "kestro-status", answer(R"({"organization":"o1"})"), unexpected("kestro-status answered no value the app reads") },
        { "kestro-status", answer(R"({"status":null})"), unexpected("kestro-status answered no value the app reads") },
        { "kestro-logout", answer(R"({"status":"signedIn","organization":5})"),
          unexpected("kestro-logout answered no value the app reads") },
        { "kestro-logout", R"({"kind":"starting"})", std::unexpected(Error::starting()) },
    };
    for (const auto& [command, line, expected] : cases)
        EXPECT_EQ(KestroCommands::readAccount(command, line), expected) << command << " " << line;
}

// An address is taken when three things hold together: the status is signingIn, the way is
// browser, and the url passes the rules of isKestroAddress. Answers that can be read but miss one
// of them end in the same refusal, while a wrong type or a failed command is passed on as a
// channel error.
TEST(KestroCommands, LoginTakesOnlyABrowserWayToAnAddressItMayOpen)
{
    const auto refused = std::unexpected(KestroSignIn::Error::refused(KestroSignIn::Refusal::noBrowserWay));
    struct Case {
        std::string line;
        // Holds the address as text, not as a Url, so rows can be plain literals; the loop
        // compares it with the string form of what was read.
        std::expected<std::string, KestroSignIn::Error> expected;
    };
    const Case cases[] = {
        { answer(R"({"status":"signingIn","way":"browser","url":"http://localhost:4100/sign-in?s=1"})"),
          "http://localhost:4100/sign-in?s=1" },
        { answer(R"({"status":"signingIn","way":"browser","url":"https://kestro.example/login"})"),
          "https://kestro.example/login" },
        { answer(R"({"status":"signingIn","way":"browser","url":"http://192.168.1.4:4100/sign-in"})"), refused },
        { answer(R"({"status":"signingIn","way":"browser","url":"https://me@kestro.example/login"})"), refused },
        { answer(R"({"status":"signingIn","way":"browser","url":"file:///etc/passwd"})"), refused },
        { answer(R"({"status":"signingIn","way":"browser","url":"not an address"})"), refused },
        { answer(R"({"status":"signingIn","way":"device","url":"https://kestro.example/login"})"), refused },
        { answer(R"({"status":"signedIn","way":"browser","url":"https://kestro.example/login"})"), refused },
        { answer(R"({"status":"signingIn","way":"browser"})"), refused },
        { answer("{}"), refused },
        { answer(R"({"status":"signingIn","way":"browser","url":7})"),
          std::unexpected(KestroSignIn::Error::channel(Error::unexpected("kestro-login answered no value the app reads"))) },
        { R"({"kind":"unknown"})", std::unexpected(KestroSignIn::Error::channel(Error::unknownCommand("kestro-login"))) },
    };
    for (const auto& [line, expected] : cases) {
        auto read = KestroCommands::readLogin(line);
        // The two expected types hold different values and are not compared directly. The success
        // side is asserted first, so a refusal prints its description instead of being
        // dereferenced.
        if (expected) {
            ASSERT_TRUE(read) << line << ": " << read.error().describe();
            EXPECT_EQ(read->string(), *expected) << line;
        } else {
            // Comparing the whole result also fails the row when an address was read where an
            // error is due.
            EXPECT_EQ(read, std::unexpected(expected.error())) << line;
        }
    }
}

// Builds the entry expected for a server that is not shared. The defaults equal what the reader
// fills in when the fields are absent: no name, an unknown state and no host bridge.
KestroVus::Listed own(std::string server, std::optional<std::string> name = std::nullopt,
                      Vu::State state = Vu::State::unknown, bool hostBridge = false)
{
    return { std::move(server), std::move(name), state, hostBridge, KestroVus::Whose::own() };
}

// The kind is decided first. For vus, the answer also needs a valid gateway, an organization with
// a non-empty id and the list itself; signedOut and notEnabled need nothing more. An empty
// organization name is accepted, but a missing one makes the answer unreadable.
TEST(KestroCommands, VusAnswersAsAWhole)
{
    const KestroAccount account { "https://gw.example", "o1", "Lab" };
    // Not to be mixed up with the shorter message for the kind spelled Vus, which quotes an
    // unknown word.
    const auto withoutAccount = unexpected("kestro-vus answered Vus without their account");
    struct Case {
        std::string value;
        Result<KestroVus> expected;
    };
    // A wrong type inside one entry, such as a number for hostBridge or null for the entry, fails
    // the whole answer. An entry that has the right types but a bad id costs just that entry, as
    // ListedServersAreCheckedOneByOne shows.
    const Case cases[] = {
        { R"({"kind":"vus","gateway":"https://gw.example","organization":{"id":"o1","name":"Lab"},"vus":[]})",
          KestroVus::vus(account, {}) },
        { R"({"kind":"vus","gateway":"https://gw.example","organization":{"id":"o1","name":""},"vus":[]})",
          KestroVus::vus({ "https://gw.example", "o1", "" }, {}) },
        { R"({"kind":"signedOut","vus":[]})", KestroVus::signedOut() },
        { R"({"kind":"notEnabled"})", KestroVus::notEnabled() },
        { R"({"kind":"vus","organization":{"id":"o1","name":"Lab"},"vus":[]})", withoutAccount },
        { R"({"kind":"vus","gateway":"ftp://gw.example","organization":{"id":"o1","name":"Lab"},"vus":[]})",
          withoutAccount },
        { R"({"kind":"vus","gateway":"https://gw.example","organization":{"id":"","name":"Lab"},"vus":[]})",
          withoutAccount },
        { R"({"kind":"vus","gateway":"https://gw.example","vus":[]})", withoutAccount },
        { R"({"kind":"vus","gateway":"https://gw.example","organization":{"id":"o1","name":"Lab"}})", withoutAccount },
        { R"({"kind":"Vus"})", unexpected("kestro-vus answered Vus") },
        { R"({"kind":"grant"})", unexpected("kestro-vus answered grant") },
        { R"({"vus":[]})", unexpected("kestro-vus answered no value the app reads") },
        { R"({"kind":"vus","gateway":"https://gw.example","organization":{"id":"o1"},"vus":[]})",
          unexpected("kestro-vus answered no value the app reads") },
        { R"({"kind":"vus","gateway":"https://gw.example","organization":{"id":"o1","name":"Lab"},"vus":{}})",
          unexpected("kestro-vus answered no value the app reads") },
        { R"({"kind":"vus","gateway":"https://gw.example","organization":{"id":"o1","name":"Lab"},"vus":[{"hostBridge":1}]})",
          unexpected("kestro-vus answered no value the app reads") },
        { R"({"kind":"vus","gateway":"https://gw.example","organization":{"id":"o1","name":"Lab"},"vus":[null]})",
          unexpected("kestro-vus answered no value the app reads") },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(KestroCommands::readVus(answer(value)), expected) << value;
}

// Places the entries between the brackets of a complete answer. They are JSON objects separated by
// commas, without brackets of their own.
Result<KestroVus> listing(std::string_view entries)
{
    return KestroCommands::readVus(answer(
        R"({"kind":"vus","gateway":"https://gw.example","organization":{"id":"o1","name":"Lab"},"vus":[)"
        + std::string(entries) + "]}"));
}

// Entries that cannot be used are left out one at a time with a log line each, and the others keep
// their order. Repeated servers are dropped without a log line.
TEST(KestroCommands, ListedServersAreCheckedOneByOne)
{
    // Has to equal the account written into the answer by listing(), or no row would match.
    const KestroAccount account { "https://gw.example", "o1", "Lab" };
    // Name, state and host bridge are fixed at the reader's defaults, so an entry expected through
    // this helper must not set them in its JSON.
    const auto shared = [](std::string server, std::string organization, std::string organizationName) {
        return KestroVus::Listed { std::move(server), std::nullopt, Vu::State::unknown, false,
                                   KestroVus::Whose::shared(std::move(organization), std::move(organizationName)) };
    };
    struct Case {
        std::string entries;
        std::vector<KestroVus::Listed> expected;
        std::vector<std::string> logged;
    };
    // The ids with their JSON quotes, ready to be spliced between the raw string pieces below.
    const std::string a = std::string("\"") + id1 + "\"", b = std::string("\"") + id2 + "\"";
    // The word online reads as running and offline as stopped; a missing or differently spelled
    // word, such as Online, reads as unknown. In the second row three entries become two, because
    // the third repeats the second one's id. With shared set to false, the organization in the
    // entry is ignored and the server counts as the account's own.
    const Case cases[] = {
        { R"({"server":)" + a + R"(,"name":"lab","status":"online","hostBridge":true})",
          { own(id1, "lab", Vu::State::running, true) }, {} },
        { R"({"server":)" + a + R"(,"name":"","status":"offline"},{"server":)" + b + R"(,"status":"Online"},{"server":)" + b
              + "}",
          { own(id1, std::nullopt, Vu::State::stopped), own(id2) }, {} },
        { R"({"server":)" + a + R"(,"status":"unknown","shared":false,"organization":{"id":"o9","name":"Other"}})",
          { own(id1) }, {} },
        // The first entry of one organization and server wins.
        { R"({"server":)" + a + R"(,"name":"first"},{"server":)" + a + R"(,"name":"second"})", { own(id1, "first") }, {} },
        // Shared by another organization is another server; shared by the account's own is the same.
        { R"({"server":)" + a + R"(},{"server":)" + a + R"(,"shared":true,"organization":{"id":"o2","name":"Physics"}})",
          { own(id1), shared(id1, "o2", "Physics") }, {} },
        { R"({"server":)" + a + R"(},{"server":)" + a + R"(,"shared":true,"organization":{"id":"o1","name":"Lab"}})",
          { own(id1) }, {} },
        { R"({"name":"no id"},{"server":"ABC"},{"server":)" + a + "}",
          { own(id1) },
          { "Kestro: kestro-vus listed a Vu without a Kestro server id: left out",
            "Kestro: kestro-vus listed a Vu without a Kestro server id: left out" } },
        { R"({"server":)" + a + R"(,"shared":true},{"server":)" + b + R"(,"shared":true,"organization":{"id":"","name":"X"}})",
          {},
          { "Kestro: kestro-vus listed a shared Vu without its organization: left out",
            "Kestro: kestro-vus listed a shared Vu without its organization: left out" } },
    };
    for (const auto& [entries, expected, logged] : cases) {
        // Made anew for each row before listing() runs, so the messages compared below come from
        // this row alone.
        LogCapture capture;
        EXPECT_EQ(listing(entries), KestroVus::vus(account, expected)) << entries;
        EXPECT_EQ(capture.messages(LogCategory::kestro), logged) << entries;
        // Looks at lines of any category, so a message logged elsewhere at a lower level would
        // fail the row too.
        for (const auto& line : capture.lines())
            EXPECT_EQ(line.level, LogLevel::error);
    }
}

// An own server carries no organization, so the caller passes in the account's: o1 comes back as
// o1. A shared one answers with the sharer's, here o2, whatever is passed.
TEST(KestroCommands, WhoseOrganizationIsTheSharersOrTheAccounts)
{
    const std::string mine = "o1";
    EXPECT_EQ(KestroVus::Whose::own().organization(mine), "o1");
    EXPECT_EQ(KestroVus::Whose::shared("o2", "Physics").organization(mine), "o2");
}

// The url matters for the kind grant alone: signedOut is accepted with a url beside it. A grant's
// url follows the rules of isKestroAddress, so plain http passes on the loopback host and is
// refused elsewhere.
TEST(KestroCommands, OpenAnswers)
{
    struct Case {
        std::string value;
        Result<KestroGrant> expected;
    };
    // A missing, relative or refused url gives this one error, which leaves the url out of the
    // message. A missing kind is a different failure, as the last row shows.
    const auto noGrant = unexpected("kestro-open answered no grant the app takes");
    // Expected grants dereference the parse result directly, so their literals must be addresses
    // that parse.
    const Case cases[] = {
        { R"({"kind":"grant","url":"https://s.gw.example/_grant?g=abc"})",
          KestroGrant::grant(*Url::parse("https://s.gw.example/_grant?g=abc")) },
        { R"({"kind":"grant","url":"http://127.0.0.1:4200/g"})", KestroGrant::grant(*Url::parse("http://127.0.0.1:4200/g")) },
        { R"({"kind":"signedOut","url":"https://x/"})", KestroGrant::signedOut() },
        { R"({"kind":"notEnabled"})", KestroGrant::notEnabled() },
        { R"({"kind":"notFound"})", KestroGrant::notFound() },
        { R"({"kind":"grant"})", noGrant },
        { R"({"kind":"grant","url":"http://s.gw.example/g"})", noGrant },
        { R"({"kind":"grant","url":"file:///home/u/.ssh/id_rsa"})", noGrant },
        { R"({"kind":"grant","url":"https://a:b@s.gw.example/g"})", noGrant },
        { R"({"kind":"grant","url":"/relative"})", noGrant },
        { R"({"kind":"NotFound"})", unexpected("kestro-open answered NotFound") },
        { R"({"url":"https://x/"})", unexpected("kestro-open answered no value the app reads") },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(KestroCommands::readOpen(answer(value)), expected) << value;
}

// Without an organization the key is absent from the arguments, not sent with an empty value.
TEST(KestroCommands, OpenSendsTheOrganizationOnlyWhenGiven)
{
    EXPECT_EQ(KestroCommands::openArgs(id1, "/", std::nullopt),
              (CommandChannel::Args { { "server", id1 }, { "path", "/" } }));
    EXPECT_EQ(KestroCommands::openArgs(id1, "/", "o2"),
              (CommandChannel::Args { { "server", id1 }, { "path", "/" }, { "organization", "o2" } }));
    // Asks for the browser way, the one way that readLogin accepts in the answer.
    EXPECT_EQ(KestroCommands::loginArgs(), (CommandChannel::Args { { "way", "browser" } }));
}

// A hash set needs equal handles to have equal hashes. Three go in, two of them on the same
// channel path, and two remain.
TEST(KestroSignIn, HandlesAreEqualAndHashedByTheirChannel)
{
    std::unordered_set<KestroSignIn> handles { KestroSignIn { CommandChannel("/v/a") }, KestroSignIn { CommandChannel("/v/a") },
                                               KestroSignIn { CommandChannel("/v/b") } };
    EXPECT_EQ(handles.size(), 2u);
}

} // namespace
} // namespace vu
