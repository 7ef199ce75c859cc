// The keep-running question's words and how a pressed button becomes Background's answer.

#include "shell/BackgroundAlert.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

TEST(BackgroundAlert, AsksInTheAppsWords)
{
    // The order of the buttons carries meaning: the index passed to answered() is 0 for "Keep
    // Running" and 1 for "Stop".
    EXPECT_EQ(BackgroundAlert::alert(),
              (BackgroundAlert::Question {
                  "Keep Vu servers running?",
                  "Your agents keep working, and you can reach your Vus from your other devices.",
                  { "Keep Running", "Stop" },
                  "Don't ask again",
              }));
}

TEST(BackgroundAlert, TheFirstButtonKeepsRunningAndTheTickedBoxStopsAsking)
{
    struct Case {
        std::size_t button;
        bool suppressed;
        std::pair<bool, bool> answer; // keepRunning, askAgain
    };
    // The box is turned round on its way to the answer: ticked means askAgain is false, so button
    // 1 with the box ticked gives { false, false }.
    const Case cases[] = {
        { 0, false, { true, true } },
        { 0, true, { true, false } },
        { 1, false, { false, true } },
        { 1, true, { false, false } },
    };
    for (const auto& c : cases) {
        // Collecting the answers in a list also catches a callback that is called twice or not at
        // all.
        std::vector<std::pair<bool, bool>> given;
        BackgroundAlert::answered([&](bool keep, bool again) { given.emplace_back(keep, again); }, c.button,
                                  c.suppressed);
        EXPECT_EQ(given, (std::vector<std::pair<bool, bool>> { c.answer })) << c.button << " " << c.suppressed;
    }
}

} // namespace
} // namespace vu
