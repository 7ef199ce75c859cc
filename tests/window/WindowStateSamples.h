#pragma once
// One sample of every window state, and of the payloads that make the machine act differently (a document
// or none, a navigation or none, each bridge and retry), shared by the state and machine tests.

#include "window/WindowMachine.h"
#include "window/WindowState.h"

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vu {

// Readable failures; internal so that other test files may print these their own way.
[[maybe_unused]] static void PrintTo(const WindowState& state, std::ostream* os) { *os << state.describe(); }
[[maybe_unused]] static void PrintTo(const WindowState::Event& event, std::ostream* os) { *os << event.describe(); }
[[maybe_unused]] static void PrintTo(const WindowState::Effect& effect, std::ostream* os)
{
    *os << effect.describe();
}
[[maybe_unused]] static void PrintTo(const WindowMachine& machine, std::ostream* os)
{
    *os << machine.state().describe() << ", recovered: " << (machine.recovered() ? "true" : "false")
        << ", route: " << machine.route().value_or("none");
}

namespace samples {

using State = WindowState;
using Loading = WindowState::Loading;
using LoadBridge = WindowState::Loading::Bridge;
using Shown = WindowState::Shown;
using ShownBridge = WindowState::Shown::Bridge;
using Fallback = WindowState::Fallback;
using Navigation = WindowState::Navigation;
using Retry = WindowState::Retry;
using Reason = WindowState::Reason;

inline const Url kOrigin = *Url::parse("https://vu.example:8443");
// The origin a connection answers in the sign-in phase.
inline const Url kOther = *Url::parse("http://127.0.0.1:4100");

inline const Navigation kNavigating {};
inline const Navigation kSignedOutMeanwhile { .signedOutMeanwhile = true };

struct Sample {
    std::string name;
    WindowState state;
};

// The first ten are the sign-in phase, the rest the page phase.
inline const std::vector<Sample> kSamples {
    { "connecting", State::connecting() },
    { "waitingForVu", State::waitingForVu() },
    { "opening", State::opening(kOrigin, false) },
    { "opening+document", State::opening(kOrigin, true) },
    { "checking", State::checking(kOrigin) },
    { "redeeming", State::redeeming(kOrigin, false) },
    { "redeeming+refusedOnce", State::redeeming(kOrigin, true) },
    { "signedOut", State::signedOut(kOrigin) },
    { "measuring", State::measuring(kOrigin, false) },
    { "measuring+helloOwed", State::measuring(kOrigin, true) },
    // As a load starts: nothing committed, navigating.
    { "loading:fresh", State::loading({ .origin = kOrigin, .document = false, .navigation = kNavigating }) },
    { "loading:asking",
      State::loading(
          { .origin = kOrigin, .document = true, .bridge = LoadBridge::asking(4), .retry = Retry::asking }) },
    { "loading:answered",
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .bridge = LoadBridge::answered(4),
                       .navigation = kNavigating,
                       .retry = Retry::owed }) },
    { "loading:cutOff",
      State::loading({ .origin = kOrigin, .document = true, .cutOff = true, .bridge = LoadBridge::speaking(7) }) },
    { "loading:slowSilent",
      State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::silent(), .slow = true }) },
    { "shown", State::shown({ .origin = kOrigin, .bridge = ShownBridge::asked(4) }) },
    { "shown:navigating",
      State::shown({ .origin = kOrigin,
                     .bridge = ShownBridge::asked(4),
                     .navigation = kSignedOutMeanwhile,
                     .retry = Retry::owed }) },
    { "shown:silent", State::shown({ .origin = kOrigin, .bridge = ShownBridge::silent(2), .retry = Retry::asking }) },
    { "fallback:document",
      State::fallback({ .origin = kOrigin, .reason = Reason::notReady, .document = true, .latestHello = 4 }) },
    { "fallback:navigating",
      State::fallback({ .origin = kOrigin,
                        .reason = Reason::unreachable,
                        .document = false,
                        .navigation = kSignedOutMeanwhile,
                        .retry = Retry::asking }) },
};

inline const WindowState& sample(const std::string& name)
{
    for (const auto& s : kSamples)
        if (s.name == name)
            return s.state;
    throw std::logic_error("no window state sample named " + name);
}

} // namespace samples
} // namespace vu
