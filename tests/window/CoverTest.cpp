// The cover's rows for each state that shows one, and what the directory says of a window's server.

#include "window/Cover.h"

#include "support/TestSupport.h"
#include "directory/VuDirectory.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using Lines = std::vector<std::string>;

// This is built before main runs, so an address that failed to parse would end the whole program
// and not just one test.
const Url origin = test::url("http://127.0.0.1:7777");

// The lines as the fake window reads them.
Lines lines(const CoverContent& content)
{
    Lines out;
    // Each row gives one entry, so the expected lists check the order of the rows as well as their
    // words.
    for (const auto& row : content.rows) {
        switch (row.kind) {
        case CoverRow::Kind::spinner:
            out.emplace_back("[spinner]");
            break;
        case CoverRow::Kind::command:
            out.push_back("$ " + row.text);
            break;
        case CoverRow::Kind::buttons: {
            std::string line;
            // Buttons in one row are joined into one entry, each as its title and action: two of
            // them read "[Reload:signIn] [Show Anyway:showAnyway]". Only the buttons after the
            // first get a leading space.
            for (const auto& button : row.buttons)
                line += (line.empty() ? "[" : " [") + button.title + ":" + button.action + "]";
            out.push_back(line);
            break;
        }
        // Other kinds are reduced to their text, so these tests do not tell a heading from a
        // smaller line.
        default:
            out.push_back(row.text);
        }
    }
    return out;
}

WindowState loading(bool slow, bool document)
{
    // Slowness is set after construction. In the table below a slow load offers Reload, and Show
    // Anyway as well only when there is a document.
    WindowState::Loading record { origin, document };
    record.slow = slow;
    return WindowState::loading(record);
}

WindowState fallback(WindowState::Reason reason, bool document)
{
    // The last two fields stay empty, so the expected rows depend on the reason and the document
    // flag alone.
    return WindowState::fallback({ origin, reason, document, std::nullopt, std::nullopt });
}

TEST(CoverTest, RowsByWindowState)
{
    struct Case {
        WindowState state;
        Lines rows;
    };
    // The last row names the state itself and is there even when nothing else is. Show Anyway is
    // expected only in cases with a document: unreachable and notReady have one here,
    // signInRefused and crashed do not.
    const std::vector<Case> cases {
        { WindowState::connecting(), { "[spinner]", "connecting" } },
        { WindowState::opening(origin, false), { "[spinner]", "opening the sign-in" } },
        { WindowState::checking(origin), { "[spinner]", "checking the sign-in" } },
        { WindowState::redeeming(origin, false), { "[spinner]", "redeeming an owner link" } },
        { WindowState::measuring(origin, false), { "[spinner]", "measuring the window" } },
        { loading(false, true), { "[spinner]", "loading: document" } },
        { loading(true, false),
          { "[spinner]", "The page isn't responding.", "[Reload:signIn]", "loading: no document, slow" } },
        { loading(true, true),
          { "[spinner]", "The page isn't responding.", "[Reload:signIn] [Show Anyway:showAnyway]",
            "loading: document, slow" } },
        { WindowState::signedOut(origin), { "Signed out of Vu", "[Sign In:signIn]", "signed out" } },
        { fallback(WindowState::Reason::signInRefused, false),
          { "Couldn't sign in.", "[Reload:signIn]", "fallback: signInRefused" } },
        { fallback(WindowState::Reason::crashed, false),
          { "The page stopped working.", "[Reload:signIn]", "fallback: crashed" } },
        { fallback(WindowState::Reason::unreachable, true),
          { "Vu isn't reachable.", "[Reload:signIn] [Show Anyway:showAnyway]", "fallback: unreachable" } },
        { fallback(WindowState::Reason::notReady, true),
          { "The page isn't responding.", "[Reload:signIn] [Show Anyway:showAnyway]", "fallback: notReady" } },
        { WindowState::waitingForVu(), { "waiting for Vu" } },
    };
    for (const auto& c : cases) {
        // Only the state is given, so everything about a local server or the directory keeps its
        // default.
        Cover cover { c.state };
        EXPECT_EQ(lines(cover.content()), c.rows) << c.state.describe();
    }
}

TEST(CoverTest, WaitingForTheServerSaysWhatTheLocalServerOrTheDirectorySays)
{
    // This failure carries a log path, and its case is the one that expects a Show Log button. The
    // timeouts below carry none.
    const auto failure = LocalVuFailure::drem("port in use", "/tmp/x/server.log");
    // The command in this line is shown only where no start is offered. With a start the same line
    // gives "[Start Vu:start]", without one "$ vu-drem --vu work".
    const NamedVuLine stopped { NamedVuLine::Kind::stopped, "work", "vu-drem --vu work", {}, std::nullopt };
    struct Case {
        const char* what;
        bool moving;
        std::optional<LocalVuState> local;
        bool canStart;
        std::optional<NamedVuLine> named;
        Lines rows;
    };
    // The cases fix an order of precedence. Moving comes first, then a local server that is busy
    // or has failed, then the directory's line. A local server that is stopped or idle gives way
    // to the directory: with both a stopped local server and the stopped line for work, the cover
    // says "work isn't running." Checking is the odd one, as it hides the directory's line yet
    // adds no row of its own.
    const std::vector<Case> cases {
        { "moving wins over everything", true, LocalVuState::failed(failure), true, stopped,
          { "[spinner]", "Moving Vu to /opt…", "waiting for Vu" } },
        { "a server at rest leaves it to the directory", false, LocalVuState::stopped(), true, stopped,
          { "work isn't running.", "[Start Vu:start]", "waiting for Vu" } },
        { "a failed start says so over the directory", false, LocalVuState::failed(failure), true, stopped,
          { "Vu didn't start.", failure.reason(), "[Try Again:start] [Show Log:showLog]", "waiting for Vu" } },
        { "a failed stop says the server may still run", false, LocalVuState::failed(LocalVuFailure::stopTimedOut()), true,
          std::nullopt, { "Vu didn't stop.", "Vu may still be running: it took too long to stop.", "[Start Vu:start]",
                          "waiting for Vu" } },
        { "no start offered: no Try Again", false, LocalVuState::failed(LocalVuFailure::timedOut()), false,
          std::nullopt, { "Vu didn't start.", LocalVuFailure::timedOut().reason(), "waiting for Vu" } },
        { "checking shows nothing, even with a directory line", false, LocalVuState::checking(), true, stopped,
          { "waiting for Vu" } },
        { "stopped and not startable", false, LocalVuState::stopped(), false, std::nullopt,
          { "Start a Vu with vu-drem to see it here.", "waiting for Vu" } },
        { "a stopped named server without start offers its command", false, std::nullopt, false, stopped,
          { "work isn't running.", "$ vu-drem --vu work", "waiting for Vu" } },
        { "starting", false, LocalVuState::starting(), true, std::nullopt,
          { "[spinner]", "Starting Vu…", "waiting for Vu" } },
        { "copying", false, LocalVuState::copying(), true, std::nullopt,
          { "[spinner]", "Setting up Vu…", "waiting for Vu" } },
        { "started but not answering", false, LocalVuState::started(), true, std::nullopt,
          { "Vu isn't answering.", "[Start Vu:start]", "waiting for Vu" } },
        { "stopping", false, LocalVuState::stopping(), true, stopped,
          { "[spinner]", "Stopping Vu…", "waiting for Vu" } },
        { "no vu-drem here", false, LocalVuState::unavailable(), true, std::nullopt,
          { "Start a Vu with vu-drem to see it here.", "waiting for Vu" } },
        { "a named server starting", false, std::nullopt, false, NamedVuLine { NamedVuLine::Kind::starting, "work", std::nullopt, {}, std::nullopt },
          { "[spinner]", "Starting work…", "waiting for Vu" } },
        { "a named server that does not answer is asked about again", false, LocalVuState::idle(), true,
          NamedVuLine { NamedVuLine::Kind::notAnswering, "work", std::nullopt, {}, std::nullopt },
          { "work isn't answering.", "[Reload:askAgain]", "waiting for Vu" } },
        { "a Kestro server offline has nothing to press", false, std::nullopt, false,
          NamedVuLine { NamedVuLine::Kind::offline, "atlas", std::nullopt, {}, std::nullopt },
          { "atlas is offline.", "waiting for Vu" } },
        { "neither a local server nor a directory line", false, std::nullopt, true, std::nullopt, { "waiting for Vu" } },
    };
    for (const auto& c : cases) {
        // The fixed arguments show up in the words: "Vu" and "/opt" give "Moving Vu to /opt…".
        Cover cover { WindowState::waitingForVu(), c.moving, "Vu", c.local, c.canStart, true, c.named, "/opt" };
        EXPECT_EQ(lines(cover.content()), c.rows) << c.what;
    }
}

// A source whose listing the test sets.
class ListedSource final : public VuSource {
public:
    ListedSource(std::string title, bool local) : title_(std::move(title)), local_(local) { }
    std::string title() const override { return title_; }
    // A source answers for a whole kind of id, whether or not its listing holds that id. This lets
    // the directory tell which source's listing could prove a server missing.
    bool lists(const Vu::ID& id) const override { return local_ ? id.is<Vu::ID::Local>() : id.is<Vu::ID::Kestro>(); }
    // Refreshing finishes without touching the listing, so it changes only when a test calls list.
    Task<void> refresh() override { co_return; }
    void list(VuListing listing) { setListing(std::move(listing)); }
    // This changes the title without setting a listing, so new words after it show that the title
    // is read afresh for each line.
    void retitle(std::string title) { title_ = std::move(title); }

private:
    std::string title_;
    bool local_;
};

class NamedVuLineTest : public testing::Test {
protected:
    std::shared_ptr<ListedSource> mac = std::make_shared<ListedSource>("This Computer", true);
    std::shared_ptr<ListedSource> kestro = std::make_shared<ListedSource>("Acme", false);
    // The directory is built from the two sources, so they must be declared before it.
    std::shared_ptr<VuDirectory> directory = VuDirectory::make({ mac, kestro }, nullptr);
    Vu::ID work = Vu::ID::local("work");
    // The id ends in "atlas-1", while the listings in these tests call the server "atlas".
    Vu::ID cloud = Vu::ID::kestro("https://relay", "acme", "atlas-1");

    std::optional<std::string> words(const Vu::ID& id) const
    {
        // Nothing is returned when there is no line to show, which the tests keep apart from a
        // line with empty words.
        auto line = NamedVuLine::of(id, *directory);
        return line ? std::optional<std::string>(line->words()) : std::nullopt;
    }
};

TEST_F(NamedVuLineTest, ListedServersByState)
{
    struct Case {
        Vu listed;
        std::optional<std::string> words;
    };
    // A running server needs no line. The same stopped state reads "isn't running" for a local
    // server and "is offline" for a Kestro one. In the last case the three bytes \xE2\x80\xA9
    // become one space and \x1B another, so the name ends in a space and two stand before "is
    // offline."
    const std::vector<Case> cases {
        { Vu { work, "work", Vu::State::running, {} }, std::nullopt },
        { Vu { work, "work", Vu::State::starting, {} }, "Starting work…" },
        { Vu { work, "work", Vu::State::stopped, {} }, "work isn't running." },
        { Vu { work, "work", Vu::State::notAnswering, {} }, "work isn't answering." },
        { Vu { cloud, "atlas", Vu::State::stopped, {} }, "atlas is offline." },
        { Vu { cloud, "atlas", Vu::State::unknown, {} }, "Waiting for atlas…" },
        { Vu { cloud, "atlas", Vu::State::running, {} }, std::nullopt },
        // A listed name is shown on one line: breaks and controls as spaces.
        { Vu { work, "work\nhard", Vu::State::starting, {} }, "Starting work hard…" },
        { Vu { cloud, "at\xE2\x80\xA9las\x1B", Vu::State::stopped, {} }, "at las  is offline." },
    };
    // The listing goes to the source that answers for the id's kind and replaces what that source
    // had. The other source keeps its listing from an earlier case, which holds no server with
    // this id.
    for (const auto& c : cases) {
        (c.listed.id.is<Vu::ID::Local>() ? mac : kestro)->list(VuListing::loaded({ c.listed }));
        EXPECT_EQ(words(c.listed.id), c.words) << c.listed.name;
    }
    // The last local case left work as starting, so it is listed as stopped again before its
    // command is read.
    mac->list(VuListing::loaded({ Vu { work, "work", Vu::State::stopped, {} } }));
    EXPECT_EQ(NamedVuLine::of(work, *directory)->command, "vu-drem --vu work");
}

TEST_F(NamedVuLineTest, AnUnlistedLocalServerIsGoneOnlyWhereALocalListingLoadedWithoutIt)
{
    EXPECT_EQ(words(work), std::nullopt) << "nothing loaded";
    kestro->list(VuListing::loaded({}));
    EXPECT_EQ(words(work), std::nullopt) << "a loaded Kestro listing says nothing about servers here";
    // A failed listing is empty too, but it proves nothing about what is here, so no line appears.
    mac->list(VuListing::failed("no vu-drem", {}));
    EXPECT_EQ(words(work), std::nullopt);
    // This listing is as empty as the failed one, but it did load, and that alone makes the server
    // count as gone.
    mac->list(VuListing::loaded({}));
    EXPECT_EQ(words(work), "work isn't on this computer any more.");
}

TEST_F(NamedVuLineTest, AnUnlistedKestroServerByItsSourcesListing)
{
    // The local source has loaded without this id, but it does not answer for Kestro ids, so its
    // listing must not make the server count as missing.
    mac->list(VuListing::loaded({}));
    EXPECT_EQ(words(cloud), std::nullopt) << "a Kestro id listed by no loaded source";
    // Not being enabled counts as an answer, so the server is reported missing, while an
    // unavailable listing leaves the question open and gives no line. The words say "atlas" though
    // no listing in this test has named the server, so that name has to come from the id.
    kestro->list(VuListing::notEnabled());
    EXPECT_EQ(words(cloud), "atlas isn't in your Kestro account.");
    kestro->list(VuListing::unavailable());
    EXPECT_EQ(words(cloud), std::nullopt);
    kestro->list(VuListing::signedOut(KestroSignIn { CommandChannel("/tmp/d") }));
    // The line is kept because the cover at the end needs it. It was taken while the title was
    // "Acme", so the retitling in between does not reach it.
    auto line = NamedVuLine::of(cloud, *directory);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->words(), "Signed out of Acme.");
    // The title gets the same treatment as a listed name: the carriage return becomes a space.
    kestro->retitle("Ac\rme");
    EXPECT_EQ(NamedVuLine::of(cloud, *directory)->words(), "Signed out of Ac me.");
    kestro->retitle("Acme");
    // No start is offered here, yet the sign-in button is expected, so it does not depend on being
    // able to start a server. Its title comes from the line, the one argument that knows of
    // "Acme".
    Cover cover { WindowState::waitingForVu(), false, "Vu", std::nullopt, false, true, line };
    EXPECT_EQ(lines(cover.content()), (Lines { "Signed out of Acme.", "[Sign In to Acme…:signInTo]", "waiting for Vu" }));
}

TEST_F(NamedVuLineTest, TheDirectoryTellsItsFollowersOfEveryListingChange)
{
    int told = 0;
    // Following must not call back at once, or the first count below would be 2. The counter is
    // captured by reference and the directory outlives it, so no listing may change after this
    // test's body ends.
    directory->follow([&told] { ++told; });
    mac->list(VuListing::loaded({ Vu { work, "work", Vu::State::starting, {} } }));
    // The main loop is not run between the change and this check, so followers must be told before
    // list returns.
    EXPECT_EQ(told, 1);
    mac->list(VuListing::loaded({ Vu { work, "work", Vu::State::starting, {} } }));
    EXPECT_EQ(told, 1) << "an equal listing is no change";
    // The id and name are unchanged and only the state differs, which is enough to count as a
    // change.
    mac->list(VuListing::loaded({ Vu { work, "work", Vu::State::running, {} } }));
    EXPECT_EQ(told, 2);
}

} // namespace
} // namespace vu
