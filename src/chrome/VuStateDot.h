#pragma once
// A server's state as the user sees it, in three forms that must agree everywhere: a few words, a colour,
// and a small filled circle in that colour that can pulse while the server starts. Here are the words, the
// colour and the pulse's decisions; the drawing backend turns them into a widget, so nothing here knows a
// toolkit.

#include "base/Clock.h"
#include "runtime/Vu.h"

#include <string>
#include <string_view>

namespace vu {

// The colour of a state, as the desktop's own green, grey and orange; the drawing backend picks the shade
// that fits the current theme.
enum class VuStateColor { green, gray, orange };

// "green", "gray" or "orange".
std::string_view describe(VuStateColor color);

// "Running", "Starting", "Stopped", "Not answering" or "Unknown", through tr().
std::string words(Vu::State state);

// Green while the server is up or on its way, orange when it does not answer, grey otherwise.
VuStateColor color(Vu::State state);

// The dot of one state, as a view holds it. Only a starting server's dot pulses, and only where the caller
// asks for it (the switcher does, menu rows do not) and the user has not asked for reduced motion.
struct VuStateDot {
    // The dot's size, in points.
    static constexpr double pointSize = 9;
    // The opacity the pulse swings down to, and how long each swing takes (ease-in-out, back and forth for
    // as long as the dot pulses).
    static constexpr double dimmedOpacity = 0.35;
    static constexpr Duration pulseSwing = std::chrono::milliseconds(800);

    enum class Animation {
        standard, // the toolkit's default transition
        pulse, // ease-in-out over pulseSwing, repeated forever, reversing each time
    };

    Vu::State state;
    bool pulsing = false; // the caller wants a starting server's dot to pulse
    bool reduceMotion = false; // the user's reduced-motion setting
    bool dim = false; // the pulse's target: the dot is drawn dimmed while this is true and the dot pulses

    static bool pulses(Vu::State state, bool pulsing, bool reduceMotion);
    bool pulses() const { return pulses(state, pulsing, reduceMotion); }

    // The view came on screen: the pulse starts at once when it should.
    void appeared() { dim = pulses(); }
    // New inputs; the pulse target follows only when whether it pulses changed.
    void update(Vu::State newState, bool newPulsing, bool newReduceMotion);

    // The opacity the dot is animated towards.
    double opacity() const { return pulses() && dim ? dimmedOpacity : 1.0; }
    // How the dot moves towards that opacity: a steady dot returns to full opacity with the default
    // transition, at once and in the new state's colour.
    Animation animation() const { return pulses() ? Animation::pulse : Animation::standard; }

    VuStateColor color() const { return vu::color(state); }
    // The state's words, shown as they are: the dot's accessible name and its image description.
    std::string accessibilityLabel() const { return words(state); }
};

} // namespace vu
