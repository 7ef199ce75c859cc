/*
 * Decides what follows from each report about an update without carrying anything out. take()
 * looks at the stored state and one event, stores the next state and returns the effects as a list
 * for its owner to run. Question numbers connect an Ask effect with the Answered event that comes
 * back, so an answer counts only while its own question is open. The rest reduces a state to the
 * menu summary and puts states, events and effects into short text.
 */
#include "shell/installation/UpdateState.h"

#include "base/Overloaded.h"

#include <fmt/format.h>

#include <cassert>

namespace vu {

// The function sits behind a shared pointer because equality compares that pointer: copies of one
// install stay equal, while two installs built from the same function differ.
UpdateInstall::UpdateInstall(std::function<void()> run)
    : run_(std::make_shared<const std::function<void()>>(std::move(run)))
{
    assert(*run_ && "an install needs something to run");
}

std::string_view describe(ReminderAnswer answer)
{
    return answer == ReminderAnswer::restart ? "restart" : "later";
}

std::string UpdateMachine::Reminder::describe() const
{
    if (auto* asking = as<Asking>())
        return fmt::format("asking(question: {})", asking->question);
    return "scheduled";
}

// Null unless ready. The pointer leads into this state, so it must not be kept across an
// assignment to it.
const UpdateMachine::WaitingUpdate* UpdateMachine::State::asReady() const
{
    auto* ready = as<Ready>();
    return ready ? &ready->update : nullptr;
}

std::string UpdateMachine::State::describe() const
{
    if (auto* update = asReady())
        return fmt::format("ready(version: {}, reminder: {})", update->version, update->reminder.describe());
    return is<NoUpdate>() ? "noUpdate" : "unavailable";
}

std::string UpdateMachine::Effect::describe() const
{
    return visit(Overloaded {
                     [](const Remind& r) {
                         return fmt::format("remind(after: {}s)",
                                            std::chrono::duration<double>(r.after).count());
                     },
                     [](const Ask& a) { return fmt::format("ask(question: {})", a.question); },
                     [](const Install&) { return std::string("install"); },
                     [](const Withdraw&) { return std::string("withdraw"); },
                 });
}

UpdateMachine::Event UpdateMachine::Event::found(std::string version, UpdateInstall install)
{
    return Event(Found { std::move(version), std::move(install) });
}

std::string UpdateMachine::Event::describe() const
{
    return visit(Overloaded {
                     [](const Found& f) { return fmt::format("found(version: {})", f.version); },
                     [](const Answered& a) {
                         // Qualified with the namespace because the member describe() hides the
                         // free function of that name.
                         return fmt::format("answered(question: {}, answer: {})", a.question,
                                            vu::describe(a.answer));
                     },
                     [](const FailedToStart&) { return std::string("failedToStart"); },
                     [](const Aborted&) { return std::string("aborted"); },
                     [](const Due&) { return std::string("due"); },
                     [](const Restart&) { return std::string("restart"); },
                 });
}

// The state is looked at first, then the event. With a patience of one day, found gives remind(one
// day), due gives ask(1), answered(1, later) gives remind(one day) again, and the next due gives
// ask(2).
std::vector<UpdateMachine::Effect> UpdateMachine::take(const Event& event)
{
    if (state_.is<State::Unavailable>())
        return {};

    if (state_.is<State::NoUpdate>()) {
        if (auto* found = event.as<Event::Found>()) {
            state_ = State::ready({ found->version, found->install, Reminder::scheduled() });
            return { Effect::remind(patience_) };
        }
        if (event.is<Event::FailedToStart>()) {
            state_ = State::unavailable();
            return {};
        }
        // With no update waiting, a leftover due, answer or restart has nothing to act on.
        return {};
    }

    // Ready. A copy, so that a new state can be built from it and effects keep the install they name.
    WaitingUpdate update = *state_.asReady();
    if (auto* found = event.as<Event::Found>()) {
        if (found->version == update.version) {
            // The same update reported again: only the way to install it is new.
            update.install = found->install;
            // The reminder keeps its stage, so a running timer or open question carries on, and a
            // restart chosen later uses the new install.
            state_ = State::ready(std::move(update));
            return {};
        }
        // Another version: any question about the old one goes, and the wait starts over.
        state_ = State::ready({ found->version, found->install, Reminder::scheduled() });
        // Withdraw has to come first: it cancels the reminder timer, and in the other order it
        // would cancel the one just started for the new version.
        return { Effect::withdraw(), Effect::remind(patience_) };
    }
    if (auto* answered = event.as<Event::Answered>()) {
        auto* asking = update.reminder.as<Reminder::Asking>();
        // Answers to a question no longer open end here, such as one for question 1 after a new
        // version has set the reminder back to scheduled. Withdrawing a question can itself
        // produce such an answer, which must not plan a second reminder.
        if (!asking || asking->question != answered->question)
            return {}; // late or repeated
        // Copied out before `update` is moved into the new state, since the effect below still
        // needs it.
        UpdateInstall install = update.install;
        update.reminder = Reminder::scheduled();
        state_ = State::ready(std::move(update));
        // The reminder is planned before the install, so that an install that does not end the app leaves
        // the user reminded again.
        if (answered->answer == ReminderAnswer::restart)
            return { Effect::remind(patience_), Effect::install(std::move(install)) };
        return { Effect::remind(patience_) };
    }
    if (event.is<Event::Due>()) {
        if (!update.reminder.is<Reminder::Scheduled>())
            return {}; // a question is already on screen
        // Nothing here sets the count back, neither a new version nor an aborted cycle, so a
        // number is not used again and an old answer cannot match a newer question.
        questions_ += 1;
        update.reminder = Reminder::asking(questions_);
        state_ = State::ready(std::move(update));
        return { Effect::ask(questions_) };
    }
    // The state stays ready with its reminder untouched, so if the install does not end the app,
    // the update still waits and the timer or question goes on.
    if (event.is<Event::Restart>())
        return { Effect::install(update.install) };
    if (event.is<Event::Aborted>()) {
        // The waiting update is forgotten along with its install; the machine then needs a new
        // found event before it reminds again.
        state_ = State::noUpdate();
        return { Effect::withdraw() };
    }
    return {}; // failedToStart: a waiting update stays
}

// A waiting update counts as ready whether or not its question is on screen.
UpdateState updateState(const UpdateMachine::State& state)
{
    if (state.is<UpdateMachine::State::Ready>())
        return UpdateState::ready;
    return state.is<UpdateMachine::State::NoUpdate>() ? UpdateState::noUpdate : UpdateState::unavailable;
}

std::string_view describe(UpdateState state)
{
    switch (state) {
    case UpdateState::noUpdate:
        return "noUpdate";
    case UpdateState::ready:
        return "ready";
    case UpdateState::unavailable:
        return "unavailable";
    }
    // The cases above cover each enumerator, so only a value outside the enumeration gets here.
    return "noUpdate";
}

} // namespace vu
