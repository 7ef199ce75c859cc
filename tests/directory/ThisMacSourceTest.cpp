/*
 * Checks how the source turns `vu-drem list --json` output into a listing, first through its
 * static functions alone and then through whole refreshes. In a refresh the list run comes first,
 * then a status question to each running server, then the stored ids and the new listing. FakeList
 * and FakeStatus stand in for the two outside calls and record what they were asked, while
 * CountingDefaults holds the stored ids and counts writes. A test sets the answers before it
 * refreshes, then compares the listing, the log and the store.
 */
#include "directory/ThisMacSource.h"

#include "runtime/CommandChannelPrinting.h"
#include "VuListingPrinting.h"

#include "base/Clock.h"
#include "base/Latch.h"
#include "base/Log.h"
#include "support/TestSupport.h"
#include "directory/VuDataStore.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cerrno>
#include <map>
#include <memory>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace vu {

// GoogleTest finds these printers by argument-dependent lookup in namespace `vu`. Inside the
// unnamed namespace below they would not be found, and failures would print raw bytes.
[[maybe_unused]] static void PrintTo(const ThisMacSource::Listed& listed, std::ostream* os) { *os << listed.describe(); }
[[maybe_unused]] static void PrintTo(const ThisMacSource::ListFailure& failure, std::ostream* os)
{
    *os << failure.describe();
}
// Found through the template arguments, which belong to `vu`, though std::expected itself does
// not.
[[maybe_unused]] static void PrintTo(const std::expected<std::vector<ThisMacSource::Listed>, ThisMacSource::ListFailure>& read,
                                     std::ostream* os)
{
    // A failure prints its own description and a success prints its entries in order, so an empty
    // list prints nothing.
    if (!read) {
        *os << read.error().describe();
        return;
    }
    for (const auto& listed : *read)
        *os << listed.describe() << " ";
}

namespace {

using ListFailure = ThisMacSource::ListFailure;
using Listed = ThisMacSource::Listed;
using RunResult = std::expected<ChildOutcome, VuDremCommandFailure>;
using StatusResult = CommandChannel::Result<KestroStatus>;
using State = Vu::State;

constexpr const char* server1 = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
constexpr const char* server2 = "00000000-0000-0000-0000-000000000000";

// A home that does not exist: data directories keep their given paths.
const fs::path home = "/nonexistent/home/u";

// The folder a name would own; for names that fail the rule too, so that entries can list them.
fs::path directoryOf(const std::string& name) { return Vu::vusFolder(home) / name; }

// One entry of a list answer, in its own data directory unless told.
Json entry(const std::string& name, const std::string& state, std::optional<std::string> dataDir = std::nullopt)
{
    // `state` is any text, so that tests can also send words the source does not know.
    return Json { { "name", name }, { "state", state }, { "dataDir", dataDir.value_or(directoryOf(name).string()) } };
}

// The vector becomes a JSON array even when empty: no entries give {"v":1,"vus":[]}, a good answer
// that lists nothing.
std::string answer(std::vector<Json> entries) { return compactJson(Json { { "v", 1 }, { "vus", entries } }); }

// A run that took place, whatever its exit code. A run that never started is the other side of
// RunResult, a VuDremCommandFailure.
RunResult exited(int code, std::string output, std::string errors = "")
{
    return ChildOutcome(ChildEnd::exited(code), std::move(output), std::move(errors));
}

// The expected server for a name in its own folder, shown under that name unless told. A server
// listed in another folder needs its Vu written out, as the route here is always
// directoryOf(name).
Vu local(const std::string& name, State state, std::optional<std::string> kestroServer = std::nullopt,
         std::optional<std::string> shownName = std::nullopt)
{
    return Vu { Vu::ID::local(name), shownName.value_or(name), state, { Vu::Route::socket(directoryOf(name)) },
                std::move(kestroServer) };
}

// The vu-drem runs: each answers `next`, or with a clock lasts its whole deadline and times out.
struct FakeList {
    struct Call {
        std::vector<std::string> arguments;
        Duration deadline;
    };
    std::vector<Call> calls;
    // Copied for each run, so the same answer repeats until the test sets another.
    RunResult next = exited(0, answer({}));
    // Not owned: the clock must outlive any run that sleeps on it.
    ManualClock* hangOn = nullptr;

    // A static coroutine that takes its arguments by value, so they live in its own frame. Were
    // the calling lambda itself the coroutine, its captures would be gone once the lambda object
    // was destroyed.
    static Task<RunResult> run(FakeList* fake, std::vector<std::string> arguments, Duration deadline)
    {
        // Recorded before any waiting, so a run that hangs can be seen too.
        fake->calls.push_back(Call { std::move(arguments), deadline });
        if (fake->hangOn) {
            co_await fake->hangOn->sleepFor(deadline);
            co_return ChildOutcome(ChildEnd::timedOut(), "", "");
        }
        co_return fake->next;
    }
};

// The Kestro status questions, by the data directory they are asked on; with `held`, each waits until the
// test answers it.
struct FakeStatus {
    // Looked up by the path exactly as the channel gives it, so a test must use the same spelling
    // of the directory.
    std::map<fs::path, StatusResult> answers;
    std::vector<fs::path> asked;
    bool held = false;
    // In the order of asking. When `held` is set from the start, waiting[i] belongs to asked[i].
    std::vector<std::shared_ptr<Latch<StatusResult>>> waiting;

    // A directory without a set answer gets noVu, so a test that leaves `answers` alone has
    // running servers that give no id.
    static Task<StatusResult> ask(FakeStatus* fake, CommandChannel channel)
    {
        fake->asked.push_back(channel.dataDirectory());
        if (fake->held) {
            // Shared between this coroutine and `waiting`, so the test can set the answer while
            // the question sleeps on the same latch.
            auto latch = std::make_shared<Latch<StatusResult>>();
            fake->waiting.push_back(latch);
            auto answered = co_await latch->value();
            co_return std::move(*answered);
        }
        auto found = fake->answers.find(channel.dataDirectory());
        co_return found != fake->answers.end() ? found->second : StatusResult(std::unexpected(CommandChannelError::noVu()));
    }
};

// Memory defaults that count their writes.
class CountingDefaults final : public Defaults {
public:
    std::optional<Json> value(const std::string& key) const override { return store_.value(key); }
    void set(const std::string& key, Json value) override
    {
        // Counts the call even when the value is the one already stored. That is how a needless
        // write shows up in a test.
        ++writes;
        store_.set(key, std::move(value));
    }
    void remove(const std::string& key) override
    {
        ++writes;
        store_.remove(key);
    }
    int writes = 0;

private:
    MemoryDefaults store_;
};

// The members before `source` are built first and destroyed last, because its two functions point
// into `list` and `status`, and it shares `defaults`.
class ThisMacSourceTest : public testing::Test {
protected:
    ThisMacSourceTest()
    {
        // Runs after all members are initialised, `notified` included, though that is declared
        // after `source`.
        source.follow([this] { ++notified; });
    }

    // Returns when the refresh has ended. With `status.held` or `list.hangOn` set it could not end
    // here, so those tests use spawn and drive the main loop themselves.
    void refresh() { test::runTask(source.refresh()); }

    // Empty when nothing was ever stored, which differs from a stored empty object.
    std::optional<Json> storedServers() const { return defaults->value("kestroServers"); }

    LogCapture logs;
    FakeList list;
    FakeStatus status;
    std::shared_ptr<CountingDefaults> defaults = std::make_shared<CountingDefaults>();
    // The lambdas are plain functions that hand a pointer to the fake to its static coroutine. 10s
    // is the deadline that each list run must receive.
    ThisMacSource source {
        [this](std::vector<std::string> arguments, Duration deadline) {
            return FakeList::run(&list, std::move(arguments), deadline);
        },
        home, defaults, 10s, [this](CommandChannel channel) { return FakeStatus::ask(&status, std::move(channel)); }
    };
    int notified = 0;
};

// Two refusals are told apart: a whole number other than 1 is reported as that version, even 0 or
// -1, while anything else wrong is badAnswer. 18446744073709551615 is 2^64 - 1, too large for a
// signed 64-bit number, and counts as badAnswer too.
TEST(ThisMacSourceRead, AnswersOfTheWrongShapeOrVersionAreRefusedWhole)
{
    struct Case {
        std::string output;
        ListFailure expected;
    };
    for (const auto& [output, expected] : {
             Case { "not JSON", ListFailure::badAnswer() },
             Case { "", ListFailure::badAnswer() },
             Case { "[1]", ListFailure::badAnswer() },
             Case { R"({"vus":[]})", ListFailure::badAnswer() },
             Case { R"({"v":"1","vus":[]})", ListFailure::badAnswer() },
             Case { R"({"v":true,"vus":[]})", ListFailure::badAnswer() },
             Case { R"({"v":1.5,"vus":[]})", ListFailure::badAnswer() },
             Case { R"({"v":18446744073709551615,"vus":[]})", ListFailure::badAnswer() },
             // The version is read first: the rest of a later format is never looked at.
             Case { R"({"v":2})", ListFailure::version(2) },
             Case { R"({"v":0,"vus":"anything"})", ListFailure::version(0) },
             Case { R"({"v":-1,"vus":[]})", ListFailure::version(-1) },
             Case { R"({"v":1})", ListFailure::badAnswer() },
             Case { R"({"v":1,"vus":null})", ListFailure::badAnswer() },
             Case { R"({"v":1,"vus":{}})", ListFailure::badAnswer() },
             Case { R"({"v":1,"vus":[1]})", ListFailure::badAnswer() },
             Case { R"({"v":1,"vus":[{"name":5,"state":"running","dataDir":"/a"}]})", ListFailure::badAnswer() },
             Case { R"({"v":1,"vus":[{"name":"a","state":true,"dataDir":"/a"}]})", ListFailure::badAnswer() },
             Case { R"({"v":1,"vus":[{"name":"a","state":"running","dataDir":["/a"]}]})", ListFailure::badAnswer() },
             // One bad entry spoils the answer even after a good one.
             Case { answer({ entry("a", "running"), Json { { "name", 1 } } }), ListFailure::badAnswer() },
         })
        EXPECT_EQ(ThisMacSource::read(output), std::unexpected(expected)) << output;
}

// Null is treated like absence. Of the three entries the one with a null name vanishes, and the
// other two are kept in state unknown, one for a missing state and one for a null one.
TEST(ThisMacSourceRead, NullAndAbsentMembersAndExtraKeysAreAllowed)
{
    auto output = compactJson(Json { { "v", 1 },
                                     { "extra", true },
                                     { "vus",
                                       { Json { { "name", nullptr }, { "state", nullptr }, { "dataDir", nullptr } },
                                         Json { { "name", "a" }, { "dataDir", directoryOf("a").string() }, { "x", 1 } },
                                         Json { { "name", "b" }, { "state", nullptr },
                                                { "dataDir", directoryOf("b").string() } } } } });
    EXPECT_EQ(ThisMacSource::read(output),
              (std::vector<Listed> { { "a", State::unknown, directoryOf("a") }, { "b", State::unknown, directoryOf("b") } }));
}

// Each of the 17 entries meets up to three checks in order: a missing name drops it silently, then
// the directory is checked, then the name. One is dropped silently, nine with a log line, and
// seven are kept.
TEST(ThisMacSourceRead, EntriesWithoutAGoodNameOrAnAbsoluteDataDirectoryAreLeftOutWithTheirLine)
{
    LogCapture logs;
    // The length is given because the text holds a NUL: without it the string would end at "/a", a
    // good absolute path, and the case would test nothing.
    const std::string nul("/a\0b", 4);
    auto output = answer({
        Json { { "state", "running" }, { "dataDir", "/x" } }, // no name: silently
        entry("relative", "running", "relative/path"),
        entry("empty", "running", ""),
        entry("nul", "running", nul),
        Json { { "name", "nodir" }, { "state", "running" } },
        entry("Capital", "running"),
        entry("-lead", "running", (Vu::vusFolder(home) / "-lead").string()),
        entry(std::string(33, 'a'), "running", (Vu::vusFolder(home) / std::string(33, 'a')).string()),
        entry("Both Bad", "running", "nowhere"), // only the directory line
        entry("../escape", "running", (Vu::vusFolder(home) / "../escape").string()),
        entry("elsewhere", "running", "/tmp/elsewhere"),
        entry("other", "running", directoryOf("default").string()),
        entry("root", "running", "/"),
        entry("dots", "running", "/a/../b"),
        entry("ok", "running"),
        entry("slashed", "stopped", directoryOf("slashed").string() + "/"),
        entry(std::string(32, 'z'), "starting"),
    });
    // The longest name allowed has 32 characters: the 32 z's are kept, while the 33 a's are left
    // out.
    auto read = ThisMacSource::read(output);
    ASSERT_TRUE(read.has_value()) << read.error().describe();
    // Any absolute folder is a server's, as listed: the socket exchange checks the folder and its peer.
    EXPECT_EQ(*read, (std::vector<Listed> {
                         { "elsewhere", State::running, "/tmp/elsewhere" },
                         { "other", State::running, directoryOf("default") },
                         { "root", State::running, "/" },
                         { "dots", State::running, "/a/../b" },
                         { "ok", State::running, directoryOf("ok") },
                         { "slashed", State::stopped, directoryOf("slashed").string() + "/" },
                         { std::string(32, 'z'), State::starting, directoryOf(std::string(32, 'z')) },
                     }));
    // "Both Bad" breaks both rules but gets one line, as the directory is checked before the name.
    EXPECT_EQ(logs.messages(LogCategory::vus),
              (std::vector<std::string> {
                  "This Mac: vu-drem listed relative with no absolute data directory: left out",
                  "This Mac: vu-drem listed empty with no absolute data directory: left out",
                  "This Mac: vu-drem listed nul with no absolute data directory: left out",
                  "This Mac: vu-drem listed nodir with no absolute data directory: left out",
                  "This Mac: vu-drem listed a Vu named Capital, no Vu's name: left out",
                  "This Mac: vu-drem listed a Vu named -lead, no Vu's name: left out",
                  "This Mac: vu-drem listed a Vu named " + std::string(33, 'a') + ", no Vu's name: left out",
                  "This Mac: vu-drem listed Both Bad with no absolute data directory: left out",
                  "This Mac: vu-drem listed a Vu named ../escape, no Vu's name: left out",
              }));
    for (const auto& line : logs.lines())
        EXPECT_EQ(line.level, LogLevel::error);
}

// The match is exact, so "Running" with a capital is unknown. Four different words share
// notAnswering, and a word outside the table is no error but gives unknown.
TEST(ThisMacSourceRead, StateWordsFollowTheirTable)
{
    struct Case {
        std::string_view word;
        State state;
    };
    for (const auto& [word, state] : {
             Case { "running", State::running },
             Case { "starting", State::starting },
             Case { "stopped", State::stopped },
             Case { "notAnswering", State::notAnswering },
             Case { "supervisorNotAnswering", State::notAnswering },
             Case { "unproven", State::notAnswering },
             Case { "supervisorUnproven", State::notAnswering },
             Case { "unknown", State::unknown },
             Case { "Running", State::unknown },
             Case { "online", State::unknown },
             Case { "", State::unknown },
         })
        EXPECT_EQ(ThisMacSource::state(word), state) << word;
}

// "default" is listed second, yet comes first. Its state is from its first entry, stopped, but its
// folder is the one under the home, not the one listed. "work" keeps its first entry whole, so the
// later stopped one in /other/work is dropped.
TEST(ThisMacSourceVus, DefaultComesFirstInItsOwnFolderAndTheFirstOfEachNameWins)
{
    auto vus = ThisMacSource::vus(
        {
            { "work", State::running, directoryOf("work") },
            { "default", State::stopped, "/listed/elsewhere/default" },
            { "work", State::stopped, "/other/work" },
            { "default", State::running, directoryOf("default") },
            { "lab", State::notAnswering, directoryOf("lab") },
        },
        home);
    EXPECT_EQ(vus, (std::vector<Vu> { local("default", State::stopped), local("work", State::running),
                                      local("lab", State::notAnswering) }));
    // An empty list still gives "default", in state unknown.
    EXPECT_EQ(ThisMacSource::vus({}, home), std::vector<Vu> { local("default", State::unknown) });
}

// `lists` goes by the kind of identity and not by the listing: nothing is loaded yet, and any
// local name is already accepted.
TEST_F(ThisMacSourceTest, StartsLoadingAndListsOnlyLocalIdentitiesUnderItsTitle)
{
    EXPECT_EQ(source.listing(), VuListing::loading());
    EXPECT_EQ(source.title(), "This Computer");
    EXPECT_TRUE(source.lists(Vu::ID::local("anything")));
    EXPECT_FALSE(source.lists(Vu::ID::kestro("https://gw", "o", server1)));
}

TEST_F(ThisMacSourceTest, ARefreshListsTheServersDefaultFirstAndCountsTheTakenEntries)
{
    // "work" appears twice, first as stopped. That entry wins, so "work" is shown as stopped and
    // the later running one has no effect.
    list.next = exited(0, answer({ entry("work", "stopped"), entry("default", "running"), entry("work", "running"),
                                   entry("Bad", "running") }));
    refresh();
    ASSERT_EQ(list.calls.size(), 1u);
    EXPECT_EQ(list.calls[0].arguments, (std::vector<std::string> { "list", "--json" }));
    EXPECT_EQ(list.calls[0].deadline, 10s);
    EXPECT_EQ(source.listing(), VuListing::loaded({ local("default", State::running), local("work", State::stopped) }));
    // Going from loading to loaded is one change and tells the follower once.
    EXPECT_EQ(notified, 1);
    // Three taken entries: after the bad name was left out, before the repeated name was dropped.
    EXPECT_EQ(logs.messages(LogCategory::vus).back(), "This Mac: 3 Vus listed");
    EXPECT_EQ(logs.lines().back().level, LogLevel::info);

    // The same answer again changes nothing, so nobody is told.
    refresh();
    EXPECT_EQ(notified, 1);
}

// "sleeping" is not in the table of state words, so "x" is kept in state unknown and not dropped.
TEST_F(ThisMacSourceTest, AnAnswerWithoutDefaultStillShowsDefaultFirstInStateUnknown)
{
    list.next = exited(0, answer({ entry("lab", "supervisorUnproven"), entry("x", "sleeping") }));
    refresh();
    EXPECT_EQ(source.listing(), VuListing::loaded({ local("default", State::unknown), local("lab", State::notAnswering),
                                                    local("x", State::unknown) }));
}

// Each outcome is tried twice, before any listing and after a good one. The reason quotes the last
// line of the error output that is not blank, trimmed: "starting\nno runtime here  \n\n" gives "no
// runtime here". The run killed by signal 9 had printed a good answer and still fails, so how a
// run ended counts before what it printed.
TEST_F(ThisMacSourceTest, AFirstFailureShowsDefaultAloneAndLaterOnesKeepTheServersShown)
{
    struct Case {
        RunResult outcome;
        std::string why;
    };
    const Case cases[] = {
        { exited(0, R"({"v":2,"vus":[]})"), "version(2)" },
        { exited(0, "{"), "badAnswer" },
        { exited(0, R"({"v":1})"), "badAnswer" },
        { exited(3, "", "starting\nno runtime here  \n\n"), "ended(exited(3), line: no runtime here)" },
        { exited(1, ""), "ended(exited(1), line: none)" },
        { ChildOutcome(ChildEnd::signalled(9), answer({}), ""), "ended(signalled(9), line: none)" },
        { std::unexpected(VuDremCommandFailure(VuDremCommandError::noVuDrem())), "noVuDrem" },
        { std::unexpected(VuDremCommandFailure(ChildStartError { ENOENT })), "childStart(ENOENT)" },
    };
    // A new source for each case, so that servers listed in the case before cannot show up in this
    // one.
    for (const auto& [outcome, why] : cases) {
        SCOPED_TRACE(why);
        // With nothing listed before: "default" alone, in state unknown.
        ThisMacSource fresh([this](std::vector<std::string> a, Duration d) { return FakeList::run(&list, std::move(a), d); },
                            home, defaults, 10s,
                            [this](CommandChannel channel) { return FakeStatus::ask(&status, std::move(channel)); });
        list.next = outcome;
        // The case before left its own lines, and the check below wants exactly one.
        logs.clear();
        test::runTask(fresh.refresh());
        EXPECT_EQ(fresh.listing(), VuListing::failed(why, { local("default", State::unknown) }));
        EXPECT_EQ(logs.lines(), (std::vector<LogLine> { { LogLevel::error, LogCategory::vus,
                                                          "This Mac: vu-drem list failed: " + why } }));

        // After a listing: its servers stay, with their states, beside the failure.
        list.next = exited(0, answer({ entry("default", "running"), entry("work", "running") }));
        // "default" and "work" now run, but no status answer is set, so they are listed without
        // ids.
        test::runTask(fresh.refresh());
        list.next = outcome;
        test::runTask(fresh.refresh());
        EXPECT_EQ(fresh.listing(),
                  VuListing::failed(why, { local("default", State::running), local("work", State::running) }));
    }
}

// The clock moves only when the test moves it: at 9s the run still waits, and one second more
// reaches the 10s deadline.
TEST_F(ThisMacSourceTest, AListRunKilledAtItsDeadlineFailsAndKeepsThePreviousServers)
{
    ManualClock clock;
    list.next = exited(0, answer({ entry("default", "running"), entry("work", "stopped") }));
    refresh();
    const auto before = source.listing();

    list.hangOn = &clock;
    bool done = false;
    // spawn returns at once, which leaves the test free to move the clock.
    spawn(source.refresh(), [&] { done = true; });
    // Lets the run reach its sleep before the clock moves. A sleep begun after the first advance
    // would count its 10s from there and not be over after the second.
    test::drainMainLoop();
    clock.advance(9s);
    test::drainMainLoop();
    EXPECT_FALSE(done);
    EXPECT_EQ(source.listing(), before); // the old listing stays while the run goes on
    clock.advance(1s);
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }, 10s));
    EXPECT_EQ(source.listing(), VuListing::failed("ended(timedOut, line: none)", before.vus()));
}

TEST_F(ThisMacSourceTest, RunningServersAreAskedTogetherAndTheirAnswersStored)
{
    // Holding the answers shows that the questions overlap: asked one by one, the second would not
    // go out until the first was answered.
    status.held = true;
    list.next = exited(0, answer({ entry("default", "running"), entry("work", "running"), entry("off", "stopped"),
                                   entry("wait", "starting") }));
    bool done = false;
    spawn(source.refresh(), [&] { done = true; });
    // Both questions are out before either is answered.
    ASSERT_TRUE(runMainLoopUntil([&] { return status.waiting.size() == 2; }, 10s));
    // Two of the four servers are running, and just those two are asked, in list order.
    EXPECT_EQ(status.asked, (std::vector<fs::path> { directoryOf("default"), directoryOf("work") }));
    // The second question is answered first. The refresh must still wait for the other one, and
    // each answer must reach its own server.
    status.waiting[1]->set(KestroStatus { server2, "Work Box" });
    test::drainMainLoop();
    EXPECT_FALSE(done);
    status.waiting[0]->set(KestroStatus { server1, std::nullopt });
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }, 10s));

    // "work" shows the name from its answer. "default" got an id but no name and keeps its own.
    EXPECT_EQ(source.listing(), VuListing::loaded({ local("default", State::running, server1),
                                                    local("work", State::running, server2, "Work Box"),
                                                    local("off", State::stopped), local("wait", State::starting) }));
    EXPECT_EQ(storedServers(), (Json { { directoryOf("default").string(), server1 },
                                       { directoryOf("work").string(), server2 } }));
    // Names are kept apart from the stored ids, and a server that gave no name has no entry.
    EXPECT_EQ(source.kestroNames(), (std::map<std::string, std::string> { { directoryOf("work").string(), "Work Box" } }));
}

// The id outlives both a silent server and a stopped one, but a name is shown only while the
// server is listed as running: "work" stays "Work Box", and "lab" goes back from "Lab" to "lab".
TEST_F(ThisMacSourceTest, AServerThatCannotBeAskedKeepsItsIdAndNameAndAStoppedOneKeepsOnlyItsId)
{
    status.answers[directoryOf("work")] = KestroStatus { server2, "Work Box" };
    status.answers[directoryOf("lab")] = KestroStatus { server1, "Lab" };
    list.next = exited(0, answer({ entry("work", "running"), entry("lab", "running") }));
    refresh();
    // Index 1, since the source puts "default" at index 0 though the answer left it out.
    ASSERT_EQ(source.listing().vus().at(1).name, "Work Box");

    // work does not answer now; lab has stopped, so it is not asked.
    status.answers[directoryOf("work")] = std::unexpected(CommandChannelError::silent());
    status.asked.clear();
    logs.clear();
    list.next = exited(0, answer({ entry("work", "running"), entry("lab", "stopped") }));
    refresh();
    EXPECT_EQ(status.asked, std::vector<fs::path> { directoryOf("work") });
    EXPECT_EQ(source.listing(), VuListing::loaded({ local("default", State::unknown),
                                                    local("work", State::running, server2, "Work Box"),
                                                    local("lab", State::stopped, server1) }));
    // The line about the question comes before the one that counts the servers, as the questions
    // are asked before the listing is finished.
    EXPECT_EQ(logs.lines().front(), (LogLine { LogLevel::info, LogCategory::vus, "This Mac: work said no server id: silent" }));
    // "lab" was not asked this time, and its stored id must survive the write.
    EXPECT_EQ(storedServers(), (Json { { directoryOf("lab").string(), server1 }, { directoryOf("work").string(), server2 } }));
}

// An answer that holds no id differs from no answer: it is the server's own word, so the stored id
// goes. A failed question would have kept it.
TEST_F(ThisMacSourceTest, AnAnswerWithoutAServerIdRemovesTheStoredOneAndNoChangeWritesNothing)
{
    status.answers[directoryOf("work")] = KestroStatus { server2, "Work Box" };
    list.next = exited(0, answer({ entry("work", "running") }));
    refresh();
    EXPECT_EQ(defaults->writes, 1);
    refresh();
    EXPECT_EQ(defaults->writes, 1) << "the same answers must not write the defaults again";

    status.answers[directoryOf("work")] = KestroStatus { std::nullopt, std::nullopt };
    refresh();
    EXPECT_EQ(defaults->writes, 2);
    // The last id is gone, yet the key stays with an empty object. The next refresh compares equal
    // to that and writes nothing.
    EXPECT_EQ(storedServers(), Json::object());
    EXPECT_EQ(source.listing(), VuListing::loaded({ local("default", State::unknown), local("work", State::running) }));
    refresh();
    EXPECT_EQ(defaults->writes, 2);
}

// Tries text, an object whose value is not a string, and an array. Each must count as no stored
// ids, without an error.
TEST_F(ThisMacSourceTest, AMalformedStoreReadsAsEmptyUntilAnAnswerReplacesIt)
{
    for (const auto& stored : { Json("text"), Json { { "/some/dir", 5 } }, Json::array({ "a" }) }) {
        SCOPED_TRACE(compactJson(stored));
        defaults->set("kestroServers", stored);
        // Setting up the store was itself counted as a write, so the count starts again here.
        defaults->writes = 0;
        status.answers.clear();
        list.next = exited(0, answer({ entry("work", "stopped") }));
        refresh();
        // "work" is stopped and not asked, so an id could come only from the store. From the
        // second turn on, this also shows that the source reads the store at each refresh and does
        // not fall back on the id it learned the turn before.
        EXPECT_EQ(source.listing().vus().at(1).kestroServer, std::nullopt);
        // A malformed value is left as it is until there is something to store.
        EXPECT_EQ(defaults->writes, 0);

        status.answers[directoryOf("work")] = KestroStatus { server2, std::nullopt };
        list.next = exited(0, answer({ entry("work", "running") }));
        refresh();
        // The new value replaces the old one whole, so nothing of the malformed store, such as
        // "/some/dir", is left.
        EXPECT_EQ(storedServers(), (Json { { directoryOf("work").string(), server2 } }));
    }
}

TEST_F(ThisMacSourceTest, StoredIdsAndNamesAreKeyedByTheCanonicalDataDirectory)
{
    // The home through a link, and a listed directory with a trailing "/": the key is the real path.
    test::TempDir tmp;
    const auto realHome = tmp / "real";
    fs::create_directories(Vu::vusFolder(realHome) / "work");
    fs::create_directory_symlink(realHome, tmp / "link");
    const auto linkHome = tmp / "link";
    // Canonical from the real home as well, because the temporary folder may itself be reached
    // through a link.
    const auto key = fs::canonical(Vu::vusFolder(realHome) / "work").string();
    defaults->set("kestroServers", Json { { key, server1 } });

    ThisMacSource linked([this](std::vector<std::string> a, Duration d) { return FakeList::run(&list, std::move(a), d); },
                         linkHome, defaults, 10s,
                         [this](CommandChannel channel) { return FakeStatus::ask(&status, std::move(channel)); });
    const auto listedDir = (Vu::vusFolder(linkHome) / "work").string() + "/";
    list.next = exited(0, answer({ entry("work", "stopped", listedDir) }));
    test::runTask(linked.refresh());
    // The listed path has the link and a trailing "/", the stored key has neither. The id is found
    // only if the source resolves the path before it looks.
    EXPECT_EQ(linked.listing().vus().at(1).kestroServer, server1);

    status.answers[key] = KestroStatus { server2, "Named" };
    list.next = exited(0, answer({ entry("work", "running", listedDir) }));
    test::runTask(linked.refresh());
    // The question too goes to the real path. One entry is enough, as "work" was stopped in the
    // first refresh and not asked.
    EXPECT_EQ(status.asked, std::vector<fs::path> { key });
    auto work = linked.listing().vus().at(1);
    EXPECT_EQ(work.name, "Named");
    EXPECT_EQ(work.kestroServer, server2);
    // The route keeps the path just as it was listed. Only the keys and the question use the
    // resolved one.
    EXPECT_EQ(work.routes, std::vector<Vu::Route> { Vu::Route::socket(listedDir) });
}

TEST_F(ThisMacSourceTest, AFailureKeepsTheKestroDataOfTheServersShown)
{
    status.answers[directoryOf("default")] = KestroStatus { server1, "Home" };
    // An answer is waiting for "default", and a failed list shows "default" too, so this would
    // catch a source that asks the servers it merely shows.
    list.next = exited(0, "nonsense");
    refresh();
    EXPECT_EQ(status.asked, std::vector<fs::path> {}) << "no server is asked when the list failed";

    // A good list now brings in the id and the name that the next failure must keep.
    list.next = exited(0, answer({ entry("default", "running") }));
    refresh();
    // A later first-of-its-kind failure: the servers shown stay as they were, names and ids included.
    list.next = exited(0, R"({"v":3})");
    refresh();
    EXPECT_EQ(source.listing(), VuListing::failed("version(3)", { local("default", State::running, server1, "Home") }));
}

} // namespace
} // namespace vu
