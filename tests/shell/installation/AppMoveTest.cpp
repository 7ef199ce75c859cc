// The move at launch with fake actions over a temporary folder: the offer, its answers, the phases, the
// failure alerts of the move and of the relaunch, and when the launch is told to go on.

#include "shell/installation/AppMove.h"

#include "base/Log.h"
#include "platform/fake/FakeAppAlerts.h"
#include "platform/fake/FakeFileTrash.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vu {
namespace {

namespace fs = std::filesystem;

// Lays out the two files a bundle needs here, the executable and the bundle.json that names its
// identifier. The id goes into the JSON unescaped, so it must hold no quotes or backslashes.
void makeBundle(const fs::path& root, const std::string& id)
{
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share/vu-app");
    std::ofstream(root / "bin/vu-app") << "app";
    std::ofstream(root / "share/vu-app/bundle.json") << R"({"identifier":")" << id << R"("})";
}

// Plays the child process that copies a tree: the copy runs in this process, and the result claims
// exit code 0 with no output. The paths are taken by value because a coroutine may run on after
// its caller's temporaries are gone. A copy that fails throws out of fs::copy and so yields no
// exit code.
Task<AppLocation::ChildResult> copyTree(fs::path from, fs::path to)
{
    fs::copy(from, to, fs::copy_options::recursive);
    co_return ChildOutcome(ChildEnd::exited(0), "", "");
}

class AppMoveTest : public testing::Test {
protected:
    AppMoveTest()
    {
        // The source bundle is in place before a test body runs, while the destination folder
        // starts empty, so the name vu-app is free there unless a test fills it.
        makeBundle(app, "com.mollwick.vu-drem");
        fs::create_directories(folder);
    }

    // Builds the move with the app's own actions, except that quitting is counted and the relaunch
    // is replaced below, so that the test process neither ends nor starts another. The lambdas
    // capture this, so the move must not outlive the fixture.
    std::shared_ptr<AppMove> make()
    {
        auto actions = AppMove::Actions::app(alerts, [this] { ++quits; });
        actions.relaunch = [this](const fs::path& moved,
                                  const std::optional<DiskImage>& image) -> std::expected<void, ChildStartError> {
            // Recorded before the outcome is chosen, so a relaunch that fails leaves an entry here
            // too.
            relaunched.emplace_back(moved, image);
            if (relaunchFails)
                return std::unexpected(ChildStartError { ENOENT });
            return {};
        };
        // The copy command carries its source and target as arguments 2 and 3, and at() throws if
        // the command line is ever shorter than that.
        AppLocation::Operations operations {
            .run = [](fs::path, std::vector<std::string> arguments,
                      Duration) { return copyTree(arguments.at(2), arguments.at(3)); },
            .trash = [this](const fs::path& path) { return trash.trash(path); },
            .isRunning = [](const fs::path&) { return false; },
        };
        auto move = AppMove::make(std::move(actions), [this] { return std::expected<fs::path, FileError>(folder); },
                                  std::move(operations));
        // Records the changes of phase by their description. The phase held when the following
        // begins is not among them: a move that succeeds gives just "moving" and "relaunching".
        move->followPhase([this](const AppMove::Phase& phase) { phases.push_back(phase.describe()); });
        return move;
    }

    // Returns without running the loop. The stay arrives in stays whenever the move tells the
    // launch to go on, which for an offer is after its answer.
    void launch(AppMove& move, bool readOnly)
    {
        move.atLaunch(app, readOnly, [this](const AppMove::Stay& stay) { stays.push_back(stay); });
    }

    // Runs the loop until the move task has settled.
    void settle(AppMove& move)
    {
        // A move that succeeds still counts as moving after it has asked to quit, so isMoving()
        // alone would keep the loop going until the ten seconds are up. The count of quits ends
        // the wait in that case.
        runMainLoopUntil([&] { return !move.isMoving() || quits > 0; }, std::chrono::seconds(10));
    }

    // Declared first because app, folder and trash are built from it, and members are initialized
    // in the order of their declaration.
    test::TempDir temp;
    fs::path app = temp / "image/vu-app";
    fs::path folder = temp / "apps";
    FakeAppAlerts alerts;
    FakeFileTrash trash { temp / "trash" };
    std::vector<std::pair<fs::path, std::optional<DiskImage>>> relaunched;
    // Read when the relaunch is called, not when the move is made, so a test may set it before or
    // after make().
    bool relaunchFails = false;
    int quits = 0;
    std::vector<std::string> phases;
    std::vector<AppMove::Stay> stays;
    LogCapture log;
};

TEST_F(AppMoveTest, AWritablePlaceNeedsNoMoveAndTheLaunchGoesOnAtOnce)
{
    auto move = make();
    launch(*move, false);
    // The loop has not run since the launch, so the callback was called from within atLaunch
    // itself.
    EXPECT_EQ(stays, (std::vector { AppMove::Stay::notNeeded() }));
    EXPECT_EQ(move->phase(), AppMove::Phase::staying(AppMove::Stay::notNeeded()));
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(AppMoveTest, TheOfferDeclinedKeepsTheAppWhereItIs)
{
    auto move = make();
    launch(*move, true);
    ASSERT_EQ(alerts.shown.size(), 1u);
    const auto& offer = alerts.last();
    // Named as the app's folder is, "/opt" where this user may write to it.
    const auto appFolder = AppMove::appFolderWords();
    EXPECT_EQ(offer.messageText, "Move Vu to " + appFolder + "?");
    EXPECT_EQ(offer.informativeText, "Vu is running from a read-only image. In " + appFolder
                                         + " it starts in seconds and stays when the image is ejected.");
    EXPECT_TRUE(offer.modal);
    // The tests answer by the button's index: 0 moves the app and 1 declines.
    ASSERT_EQ(offer.buttons.size(), 2u);
    EXPECT_EQ(offer.buttons[0].title, "Move to " + appFolder);
    EXPECT_EQ(offer.buttons[1].title, "Not Now");
    EXPECT_TRUE(offer.buttons[1].cancels);
    EXPECT_TRUE(stays.empty()); // waits for the answer

    alerts.press(alerts.shown[0].id, 1);
    test::drainMainLoop();
    EXPECT_EQ(stays, (std::vector { AppMove::Stay::declined() }));
    EXPECT_FALSE(fs::exists(folder / "vu-app"));
}

TEST_F(AppMoveTest, WhatWaitsForTheOfferGoesOnOnceItIsAnsweredEitherWay)
{
    struct Case {
        bool readOnly;
        std::optional<std::size_t> pressed; // none: no offer to answer
        // What must have run right after the answer, in order. An accepted offer lists no "launch
        // settled", since the launch is not told to go on while the move runs.
        std::vector<std::string> steps;
    } cases[] = {
        { false, std::nullopt, { "launch settled", "after the offer" } },
        { true, 1, { "launch settled", "after the offer" } }, // Not Now
        { true, 0, { "after the offer" } },                   // the move runs on
    };
    // The case that moves stands last: quits and the copy in folder carry over from one case to
    // the next, and a count above 0 would make later calls of settle() return at once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressed ? int(*c.pressed) : -1);
        // Makes shown[0] the offer of this case, not one left from the case before.
        alerts.shown.clear();
        // Declared before the move, and so destroyed after it, because the callbacks hold it by
        // reference.
        std::vector<std::string> steps;
        auto move = make();
        // Calls atLaunch directly instead of through launch(), so that both callbacks write to one
        // list and their order can be compared.
        move->atLaunch(app, c.readOnly, [&](const AppMove::Stay&) { steps.push_back("launch settled"); });
        move->afterOffer([&] { steps.push_back("after the offer"); });
        if (c.pressed) {
            EXPECT_TRUE(steps.empty()) << "the offer is on screen";
            alerts.press(alerts.shown[0].id, *c.pressed);
        }
        // Compared before the loop runs: the answer has to release the waiting work at once.
        EXPECT_EQ(steps, c.steps);
        // Once answered, asking again goes on at once.
        move->afterOffer([&] { steps.push_back("asked again"); });
        EXPECT_EQ(steps.back(), "asked again");
        // Lets an accepted move finish before move and steps leave scope.
        settle(*move);
    }
}

TEST_F(AppMoveTest, AcceptedTheAppMovesRelaunchesAndQuits)
{
    auto move = make();
    launch(*move, true);
    alerts.press(alerts.shown[0].id, 0);
    // The move counts as running from the press itself, before the loop has had a turn.
    EXPECT_TRUE(move->isMoving());
    settle(*move);
    EXPECT_EQ(phases, (std::vector<std::string> { "moving", "relaunching" }));
    ASSERT_EQ(relaunched.size(), 1u);
    EXPECT_EQ(relaunched[0].first, folder / "vu-app");
    EXPECT_EQ(relaunched[0].second, std::nullopt); // a temporary folder is no image
    EXPECT_EQ(quits, 1);
    // After a move that succeeds the launch is not told to go on, as this process is about to
    // quit.
    EXPECT_TRUE(stays.empty());
    EXPECT_TRUE(move->isMoving());
    EXPECT_TRUE(fs::exists(folder / "vu-app/bin/vu-app"));
}

TEST_F(AppMoveTest, AMoveThatFailsIsToldThenTheLaunchGoesOn)
{
    // The same name with another identifier makes the item in the folder a different app, which
    // the move must refuse to replace.
    makeBundle(folder / "vu-app", "org.example.other");
    auto move = make();
    launch(*move, true);
    alerts.press(alerts.shown[0].id, 0);
    settle(*move);
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.last().messageText, "Vu couldn't be moved to " + AppMove::appFolderWords() + ".");
    EXPECT_EQ(alerts.last().informativeText, "Another app named “vu-app” is already in " + folder.string()
                                                 + ". Move it to the Trash or rename it, then open Vu again.");
    EXPECT_TRUE(alerts.last().modal);
    EXPECT_TRUE(stays.empty()); // until the alert has gone
    alerts.press(alerts.shown[1].id, 0);
    test::drainMainLoop();
    ASSERT_EQ(stays.size(), 1u);
    ASSERT_NE(stays[0].asFailed(), nullptr);
    EXPECT_TRUE(stays[0].asFailed()->is<AppMove::Failure::Move>());
    EXPECT_FALSE(move->isMoving());
    EXPECT_EQ(quits, 0);
    // The failure comes before the relaunch step, so nothing was recorded there.
    EXPECT_TRUE(relaunched.empty());
    const auto lines = log.messages(LogCategory::app);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "move: otherApp(" + (folder / "vu-app").string() + ", bundleID: org.example.other)");
}

TEST_F(AppMoveTest, ARelaunchThatCannotBeArrangedKeepsTheAppRunning)
{
    // The copy still succeeds and the last step alone fails, with the ENOENT that the log line
    // below repeats.
    relaunchFails = true;
    auto move = make();
    launch(*move, true);
    alerts.press(alerts.shown[0].id, 0);
    settle(*move);
    ASSERT_EQ(alerts.shown.size(), 2u);
    const auto appFolder = AppMove::appFolderWords();
    EXPECT_EQ(alerts.last().messageText, "Vu was moved to " + appFolder + ", but couldn't reopen automatically.");
    EXPECT_EQ(alerts.last().informativeText,
              "Vu keeps running from where it is now. Next time, open Vu from " + appFolder + ".");
    alerts.press(alerts.shown[1].id, 0);
    test::drainMainLoop();
    EXPECT_EQ(stays, (std::vector { AppMove::Stay::failed(AppMove::Failure::relaunch()) }));
    // Differs from a move that succeeds in the last entry alone, which is added because the app
    // stays where it runs.
    EXPECT_EQ(phases, (std::vector<std::string> { "moving", "relaunching", "staying(failed(relaunch))" }));
    EXPECT_EQ(log.messages(LogCategory::app), (std::vector<std::string> { "relaunch: childStart(ENOENT)" }));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(fs::exists(folder / "vu-app/bin/vu-app")); // the moved copy stays
}

} // namespace
} // namespace vu
