/*
 * Decides what background mode does next, without touching the desktop. take() looks at the
 * current phase, reacts to the events that phase knows, moves to the next phase and returns the
 * effects for the caller to run in order; other events change nothing and return an empty list.
 * The asking phase carries what should follow the answer, and takeAnswer() acts on it. Stopping
 * waits for the stopped event, and ending is final. The describe() methods give the same values as
 * text.
 */
#include "shell/BackgroundState.h"

#include "base/Overloaded.h"

#include <fmt/format.h>

namespace vu {

std::string_view describe(AfterAnswer after)
{
    switch (after) {
    case AfterAnswer::background:
        return "background";
    case AfterAnswer::windows:
        return "windows";
    case AfterAnswer::quit:
        return "quit";
    }
    return "background";
}

std::string BackgroundPhase::describe() const
{
    return visit(Overloaded {
                     [](const Asking& a) { return fmt::format("asking(then: {})", vu::describe(a.then)); },
                     [](const Launching&) { return std::string("launching"); },
                     [](const Windows&) { return std::string("windows"); },
                     [](const Background&) { return std::string("background"); },
                     [](const Stopping&) { return std::string("stopping"); },
                     [](const Ending&) { return std::string("ending"); },
                 });
}

std::string BackgroundQuestion::describe() const
{
    if (auto* answered = as<Answered>())
        return fmt::format("answered(keepRunning: {})", answered->keepRunning);
    return "ask";
}

std::string BackgroundMachine::Event::describe() const
{
    return visit(Overloaded {
                     [](const Launched& l) {
                         return fmt::format("launched(login: {}, vusSwitchedOn: {})", l.login, l.vusSwitchedOn);
                     },
                     [](const LastWindowClosed& l) { return fmt::format("lastWindowClosed(vusOn: {})", l.vusOn); },
                     [](const QuitChosen& q) { return fmt::format("quitChosen(vusOn: {})", q.vusOn); },
                     [](const Answered& a) {
                         return fmt::format("answered(keepRunning: {}, askAgain: {})", a.keepRunning, a.askAgain);
                     },
                     [](const WindowOpening&) { return std::string("windowOpening"); },
                     [](const Reopened&) { return std::string("reopened"); },
                     [](const Stopped&) { return std::string("stopped"); },
                 });
}

std::string BackgroundMachine::Effect::describe() const
{
    return visit(Overloaded {
                     [](const Dock& d) { return fmt::format("dock({})", d.shown); },
                     [](const LoginItem& l) { return fmt::format("loginItem({})", l.registered); },
                     [](const CloseWindows&) { return std::string("closeWindows"); },
                     [](const Ask&) { return std::string("ask"); },
                     [](const StopVus&) { return std::string("stopVus"); },
                     [](const Terminate&) { return std::string("terminate"); },
                 });
}

std::string BackgroundMachine::describe() const
{
    return phase_.describe() + ", " + question_.describe();
}

std::vector<BackgroundMachine::Effect> BackgroundMachine::toBackground()
{
    phase_ = BackgroundPhase::background();
    return { Effect::dock(false) };
}

std::vector<BackgroundMachine::Effect> BackgroundMachine::end()
{
    phase_ = BackgroundPhase::ending();
    return { Effect::terminate() };
}

std::vector<BackgroundMachine::Effect> BackgroundMachine::stop()
{
    phase_ = BackgroundPhase::stopping();
    return { Effect::stopVus() };
}

std::vector<BackgroundMachine::Effect> BackgroundMachine::takeAnswer(AfterAnswer then, const Event::Answered& answer)
{
    // The answer given now decides, never the standing one; it becomes the standing one only when the user
    // asked not to be asked again.
    question_ = answer.askAgain ? BackgroundQuestion::ask() : BackgroundQuestion::answered(answer.keepRunning);
    // This is the phase for the windows case; in the other two, toBackground(), stop() or end()
    // replaces it.
    phase_ = BackgroundPhase::windows();
    // The login item comes first, so it is set before a terminate can end the app. Answering yes
    // to a quit gives loginItem(true), terminate; answering no when the last window closed gives
    // loginItem(false), stopVus.
    std::vector<Effect> effects { Effect::loginItem(answer.keepRunning) };
    auto append = [&effects](std::vector<Effect> more) { effects.insert(effects.end(), more.begin(), more.end()); };
    switch (then) {
    case AfterAnswer::background:
        append(answer.keepRunning ? toBackground() : stop());
        break;
    // The stop is sent without entering the stopping phase, so a stopped event that arrives while
    // the phase is still windows is ignored and the app does not quit.
    case AfterAnswer::windows:
        // A window is open: the app stays in ordinary mode while the servers stop.
        if (!answer.keepRunning)
            effects.push_back(Effect::stopVus());
        break;
    case AfterAnswer::quit:
        append(answer.keepRunning ? end() : stop());
        break;
    }
    return effects;
}

std::vector<BackgroundMachine::Effect> BackgroundMachine::take(const Event& event)
{
    using Kind = BackgroundPhase::Kind;
    // Quit with servers on: the standing answer decides, or the question comes up.
    auto quitWithVusOn = [this]() -> std::vector<Effect> {
        if (question_.is<BackgroundQuestion::Ask>()) {
            phase_ = BackgroundPhase::asking(AfterAnswer::quit);
            return { Effect::ask() };
        }
        // The dereference relies on Answered being the only other choice once Ask is ruled out.
        return question_.as<BackgroundQuestion::Answered>()->keepRunning ? end() : stop();
    };

    switch (phase_.kind()) {
    case Kind::launching:
        if (auto* launched = event.as<Event::Launched>()) {
            // An ordinary launch goes to windows whether or not servers are switched on;
            // vusSwitchedOn matters only at login.
            if (!launched->login) {
                phase_ = BackgroundPhase::windows();
                return {};
            }
            if (!launched->vusSwitchedOn)
                return end();
            // Started at login to serve: whatever window the desktop restored goes.
            auto effects = toBackground();
            // The phase is already background here, and that phase ignores lastWindowClosed, so
            // closing the restored windows neither ends the app nor brings up the question.
            effects.push_back(Effect::closeWindows());
            return effects;
        }
        return {};

    case Kind::windows:
        if (auto* closed = event.as<Event::LastWindowClosed>()) {
            // With no server on there is nothing to keep running, so the app ends without asking,
            // whatever the standing answer is.
            if (!closed->vusOn)
                return end();
            if (question_.is<BackgroundQuestion::Ask>()) {
                phase_ = BackgroundPhase::asking(AfterAnswer::background);
                return { Effect::ask() };
            }
            return question_.as<BackgroundQuestion::Answered>()->keepRunning ? toBackground() : stop();
        }
        if (auto* quit = event.as<Event::QuitChosen>())
            return quit->vusOn ? quitWithVusOn() : end();
        return {};

    case Kind::background:
        if (auto* quit = event.as<Event::QuitChosen>())
            return quit->vusOn ? quitWithVusOn() : end();
        if (event.is<Event::WindowOpening>() || event.is<Event::Reopened>()) {
            phase_ = BackgroundPhase::windows();
            return { Effect::dock(true) };
        }
        return {};

    case Kind::asking: {
        const AfterAnswer then = phase_.as<BackgroundPhase::Asking>()->then;
        // The question already on screen stays up and no second one is asked; only what follows it
        // changes, so that a no stops the servers without quitting under the new window. A
        // question that came from Quit keeps its meaning, and the app still leaves the windows
        // behind after the answer.
        if (event.is<Event::WindowOpening>() && then == AfterAnswer::background) {
            phase_ = BackgroundPhase::asking(AfterAnswer::windows);
            return {};
        }
        if (auto* answer = event.as<Event::Answered>())
            return takeAnswer(then, *answer);
        // Choosing Quit again while the question is up lands here and has no effect; the answer is
        // still awaited.
        return {};
    }

    case Kind::stopping:
        if (event.is<Event::Stopped>())
            return end();
        // A window opening or another Quit does not call off the stop: the app ends once stopped
        // arrives.
        return {};

    case Kind::ending:
        return {};
    }
    return {};
}

} // namespace vu
