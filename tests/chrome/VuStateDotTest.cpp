/*
 * Checks how a state dot turns a server's state into words, a colour and a pulse. Words and colour
 * depend on the state alone, while the pulse also depends on what the caller asks for and on
 * reduced motion. A dot starts undimmed; appeared() and then each update() settle its dim flag,
 * and the tests read opacity and animation after each of these steps.
 */
#include "chrome/VuStateDot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vu {
namespace {

using Animation = VuStateDot::Animation;

// Listed by hand, so a new state has to be added here to be covered by the pulse test.
const Vu::State kAllStates[] = { Vu::State::running, Vu::State::starting, Vu::State::stopped,
                                 Vu::State::notAnswering, Vu::State::unknown };

TEST(VuStateDot, WordsAndColourOfEveryState)
{
    // Two pairs of states share a colour, running with starting and stopped with unknown, so the
    // words are what tells them apart.
    const struct {
        Vu::State state;
        std::string words;
        VuStateColor color;
    } cases[] = {
        { Vu::State::running, "Running", VuStateColor::green },
        { Vu::State::starting, "Starting", VuStateColor::green },
        { Vu::State::stopped, "Stopped", VuStateColor::gray },
        { Vu::State::notAnswering, "Not answering", VuStateColor::orange },
        { Vu::State::unknown, "Unknown", VuStateColor::gray },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.state));
        EXPECT_EQ(words(c.state), c.words);
        EXPECT_EQ(color(c.state), c.color);
        const VuStateDot dot { c.state, true };
        EXPECT_EQ(dot.color(), c.color);
        EXPECT_EQ(dot.accessibilityLabel(), c.words);
    }
}

// Only a starting server pulses, only when asked, and never under reduced motion.
TEST(VuStateDot, PulsesExactlyWhenStartingAskedAndMotionAllowed)
{
    // Five states with two flags give 20 combinations, and exactly one of them is expected to
    // pulse.
    for (Vu::State state : kAllStates) {
        for (bool pulsing : { false, true }) {
            for (bool reduceMotion : { false, true }) {
                SCOPED_TRACE(fmt::format("{} pulsing {} reduceMotion {}", describe(state), pulsing, reduceMotion));
                const bool expected = state == Vu::State::starting && pulsing && !reduceMotion;
                EXPECT_EQ(VuStateDot::pulses(state, pulsing, reduceMotion), expected);

                // A fresh dot for each combination, because dim is kept in the dot and would carry
                // over.
                VuStateDot dot { state, pulsing, reduceMotion };
                EXPECT_EQ(dot.opacity(), 1.0); // before it appears, nothing is dimmed
                dot.appeared();
                EXPECT_EQ(dot.dim, expected);
                EXPECT_EQ(dot.opacity(), expected ? VuStateDot::dimmedOpacity : 1.0);
                EXPECT_EQ(dot.animation(), expected ? Animation::pulse : Animation::standard);
            }
        }
    }
}

// A server that has started stops pulsing at once and shows its new colour at full opacity; one that starts
// again pulses again.
TEST(VuStateDot, PulseFollowsTheStateOnScreen)
{
    // Pulsing is asked for throughout this test; the state and reduced motion decide whether it
    // happens.
    VuStateDot dot { Vu::State::stopped, true };
    dot.appeared();
    EXPECT_FALSE(dot.dim);

    dot.update(Vu::State::starting, true, false);
    EXPECT_TRUE(dot.dim);
    EXPECT_EQ(dot.opacity(), VuStateDot::dimmedOpacity);
    EXPECT_EQ(dot.animation(), Animation::pulse);

    dot.update(Vu::State::running, true, false);
    EXPECT_FALSE(dot.dim);
    EXPECT_EQ(dot.opacity(), 1.0);
    EXPECT_EQ(dot.animation(), Animation::standard);
    EXPECT_EQ(dot.color(), VuStateColor::green);

    dot.update(Vu::State::starting, true, false);
    EXPECT_EQ(dot.opacity(), VuStateDot::dimmedOpacity);
    // Reduced motion switched on mid-pulse: steady at once.
    dot.update(Vu::State::starting, true, true);
    EXPECT_FALSE(dot.dim);
    EXPECT_EQ(dot.opacity(), 1.0);
    EXPECT_EQ(dot.animation(), Animation::standard);

    // Reduced motion is off again here, so it is the state that keeps the dot steady.
    dot.update(Vu::State::notAnswering, true, false);
    EXPECT_EQ(dot.opacity(), 1.0);
    EXPECT_EQ(dot.color(), VuStateColor::orange);
    EXPECT_EQ(dot.accessibilityLabel(), "Not answering");
}

} // namespace
} // namespace vu
