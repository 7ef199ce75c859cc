/*
 * Maps a server state to words and to a colour, and decides when the dot pulses. Each mapping
 * switches over the enumerators without a default and has a fallback return after it, for a value
 * outside them.
 */
#include "chrome/VuStateDot.h"

#include "base/Tr.h"

namespace vu {

std::string_view describe(VuStateColor color)
{
    switch (color) {
    case VuStateColor::green:
        return "green";
    case VuStateColor::gray:
        return "gray";
    case VuStateColor::orange:
        return "orange";
    }
    return "gray";
}

std::string words(Vu::State state)
{
    switch (state) {
    case Vu::State::running:
        return tr("Running");
    case Vu::State::starting:
        return tr("Starting");
    case Vu::State::stopped:
        return tr("Stopped");
    case Vu::State::notAnswering:
        return tr("Not answering");
    case Vu::State::unknown:
        return tr("Unknown");
    }
    return tr("Unknown");
}

VuStateColor color(Vu::State state)
{
    switch (state) {
    case Vu::State::running:
    case Vu::State::starting:
        return VuStateColor::green;
    case Vu::State::notAnswering:
        return VuStateColor::orange;
    case Vu::State::stopped:
    case Vu::State::unknown:
        return VuStateColor::gray;
    }
    return VuStateColor::gray;
}

bool VuStateDot::pulses(Vu::State state, bool pulsing, bool reduceMotion)
{
    return state == Vu::State::starting && pulsing && !reduceMotion;
}

void VuStateDot::update(Vu::State newState, bool newPulsing, bool newReduceMotion)
{
    // Must be read before the fields are overwritten. Going from starting to running with pulsing
    // on turns true into false, so `dim` is cleared; a repeated starting leaves `dim` alone and
    // does not disturb the swing.
    const bool before = pulses();
    state = newState;
    pulsing = newPulsing;
    reduceMotion = newReduceMotion;
    if (pulses() != before)
        dim = pulses();
}

} // namespace vu
