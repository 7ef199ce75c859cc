/*
 * Chooses the rows drawn over a page that is not on show. NamedVuLine::of() first reduces the
 * directory to at most one line about the window's server; Cover::content() then weighs that line
 * against the local server's state, a move of the app and any trouble with the page. localLine()
 * and namedLine() append the words and buttons for the side that wins. Buttons carry only action
 * names, so nothing is carried out here.
 */
#include "window/Cover.h"

#include "base/Strings.h"
#include "base/Tr.h"
#include "directory/VuDirectory.h"

namespace vu {

namespace {

using Kind = NamedVuLine::Kind;
using Button = CoverRow::Button;

std::optional<NamedVuLine> line(Kind kind, std::string name)
{
    return NamedVuLine { kind, shownOnOneLine(name), std::nullopt, {}, std::nullopt };
}

// Checks in order of precedence. A signed-out source that covers the server wins even when the
// server is listed, because its line offers the sign-in. After that a missing server is judged by
// its sources, and a listed one by its state.
std::optional<NamedVuLine> kestroLine(const Vu::ID& id, const std::optional<Vu>& listed, const VuDirectory& directory)
{
    std::vector<const VuSource*> matching;
    for (const auto& source : directory.sources())
        if (source->lists(id))
            matching.push_back(source.get());

    for (const auto* source : matching) {
        if (auto signedOut = source->listing().as<VuListing::SignedOut>())
            return NamedVuLine { Kind::signedOut, {}, std::nullopt, shownOnOneLine(source->title()),
                                 signedOut->signIn };
    }
    if (!listed) {
        // Missing counts as not in the account only once a source has given an answer, loaded or
        // not enabled. While no source has, there is no line.
        for (const auto* source : matching) {
            if (source->listing().is<VuListing::Loaded>() || source->listing().is<VuListing::NotEnabled>())
                return line(Kind::notInAccount, id.name());
        }
        return std::nullopt;
    }
    switch (listed->state) {
    case Vu::State::stopped:
        return line(Kind::offline, listed->name);
    case Vu::State::unknown:
        return line(Kind::waiting, listed->name);
    // Any other state gives no line.
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<NamedVuLine> NamedVuLine::of(const Vu::ID& id, const VuDirectory& directory)
{
    // The entry found may carry a different ID from the one asked for, so its own ID decides
    // whether it is a Kestro server.
    auto found = directory.vu(id);
    if (found && found->id.is<Vu::ID::Kestro>())
        return kestroLine(id, found, directory);
    if (found) {
        switch (found->state) {
        case Vu::State::starting:
            return line(Kind::starting, found->name);
        case Vu::State::stopped: {
            // The command of the ID the window asked for comes first; the listed entry's command
            // is the fallback. Both may be missing, and then the line has none.
            auto command = id.command();
            if (!command)
                command = found->id.command();
            return NamedVuLine { Kind::stopped, shownOnOneLine(found->name), std::move(command), {}, std::nullopt };
        }
        case Vu::State::notAnswering:
            return line(Kind::notAnswering, found->name);
        default:
            return std::nullopt;
        }
    }
    if (id.is<Vu::ID::Kestro>())
        return kestroLine(id, std::nullopt, directory);
    // Gone only where a listing that would hold the server has loaded without it: a source that cannot
    // list local servers says nothing about them.
    for (const auto& source : directory.sources()) {
        if (source->lists(id) && source->listing().is<VuListing::Loaded>())
            return line(Kind::gone, id.name());
    }
    return std::nullopt;
}

// The signed-out line speaks of the source's title, since its name is left empty; the other lines
// use the name.
std::string NamedVuLine::words() const
{
    switch (kind) {
    case Kind::starting:
        return tr("Starting %@…", { name });
    case Kind::stopped:
        return tr("%@ isn't running.", { name });
    case Kind::notAnswering:
        return tr("%@ isn't answering.", { name });
    case Kind::gone:
        return tr("%@ isn't on this computer any more.", { name });
    case Kind::offline:
        return tr("%@ is offline.", { name });
    case Kind::waiting:
        return tr("Waiting for %@…", { name });
    case Kind::notInAccount:
        return tr("%@ isn't in your Kestro account.", { name });
    case Kind::signedOut:
        return tr("Signed out of %@.", { title });
    }
    return {};
}

bool saysWhereTheStartIs(const LocalVuState& state)
{
    using K = LocalVuState::Kind;
    return !state.is(K::idle) && !state.is(K::unavailable) && !state.is(K::stopped);
}

std::string Cover::words(WindowState::Reason reason)
{
    switch (reason) {
    case WindowState::Reason::crashed:
        return tr("The page stopped working.");
    case WindowState::Reason::unreachable:
        return tr("Vu isn't reachable.");
    case WindowState::Reason::signInRefused:
        return tr("Couldn't sign in.");
    case WindowState::Reason::notReady:
        return tr("The page isn't responding.");
    }
    return {};
}

namespace {

// Appends the rows for the local server's state. `start` says whether a start button may be shown;
// without it the states that would offer one keep their words, or point to the command line.
void localLine(std::vector<CoverRow>& rows, const LocalVuState& state, bool start)
{
    using K = LocalVuState::Kind;
    const Button startButton { tr("Start Vu"), Cover::startAction };
    switch (state.kind()) {
    // No row for these two: the cover then shows just what content() adds around them.
    case K::idle:
    case K::checking:
        break;
    case K::warming:
    case K::starting:
        rows.push_back(CoverRow::spinner());
        rows.push_back(CoverRow::words(tr("Starting Vu…")));
        break;
    case K::copying:
        rows.push_back(CoverRow::spinner());
        rows.push_back(CoverRow::words(tr("Setting up Vu…")));
        break;
    // The server is up but the window still waits for it, so the words speak of an answer and not
    // of a start.
    case K::attached:
    case K::started:
        rows.push_back(CoverRow::words(tr("Vu isn't answering.")));
        if (start)
            rows.push_back(CoverRow::row({ startButton }));
        break;
    case K::failed: {
        // as() can be dereferenced because the kind has just been matched as failed.
        const auto& failure = state.as<LocalVuState::Failed>()->failure;
        const bool notStopped = failure.is<LocalVuFailure::NotStopped>();
        rows.push_back(CoverRow::words(notStopped ? tr("Vu didn't stop.") : tr("Vu didn't start.")));
        rows.push_back(CoverRow::detail(failure.reason()));
        std::vector<Button> buttons;
        // The button starts the server: after a stop that failed, trying again would mean stopping.
        if (start)
            buttons.push_back(notStopped ? startButton : Button { tr("Try Again"), Cover::startAction });
        // The log button does not depend on `start`: a failure that has a log offers it even where
        // the server cannot be started.
        if (auto drem = failure.as<LocalVuFailure::Drem>(); drem && drem->log)
            buttons.push_back({ tr("Show Log"), Cover::showLogAction });
        // Avoids an empty button row, which a failure without a log would otherwise leave when
        // `start` is false.
        if (!buttons.empty())
            rows.push_back(CoverRow::row(std::move(buttons)));
        break;
    }
    case K::unavailable:
        rows.push_back(CoverRow::words(tr("Start a Vu with vu-drem to see it here.")));
        break;
    case K::stopping:
        rows.push_back(CoverRow::spinner());
        rows.push_back(CoverRow::words(tr("Stopping Vu…")));
        break;
    case K::stopped:
        if (start) {
            rows.push_back(CoverRow::words(tr("Vu isn't running.")));
            rows.push_back(CoverRow::row({ startButton }));
        } else {
            rows.push_back(CoverRow::words(tr("Start a Vu with vu-drem to see it here.")));
        }
        break;
    }
}

// Appends the directory's line and at most one way to act on it. Only a starting server gets a
// spinner; one that is merely waited for does not.
void namedLine(std::vector<CoverRow>& rows, const NamedVuLine& line, bool start)
{
    if (line.kind == Kind::starting)
        rows.push_back(CoverRow::spinner());
    rows.push_back(CoverRow::words(line.words()));
    switch (line.kind) {
    case Kind::stopped:
        // A button is preferred to the command. The command is shown when this window cannot start
        // the server, and with neither the words stand alone.
        if (start)
            rows.push_back(CoverRow::row({ { tr("Start Vu"), Cover::startAction } }));
        else if (line.command)
            rows.push_back(CoverRow::command(*line.command));
        break;
    case Kind::notAnswering:
        rows.push_back(CoverRow::row({ { tr("Reload"), Cover::askAgainAction } }));
        break;
    case Kind::signedOut:
        rows.push_back(CoverRow::row({ { tr("Sign In to %@…", { line.title }), Cover::signInToAction } }));
        break;
    default:
        break;
    }
}

} // namespace

// The order of the blocks is the order of the rows on screen. They are tested one after the other
// and not as alternatives, so a loading spinner can stand above the rows of a later block.
CoverContent Cover::content() const
{
    std::vector<CoverRow> rows;
    if (state.isLoading())
        rows.push_back(CoverRow::spinner());
    if (state.is(WindowState::Kind::signedOut)) {
        rows.push_back(CoverRow::words(tr("Signed out of Vu")));
        rows.push_back(CoverRow::row({ { tr("Sign In"), signInAction } }));
    }
    if (state.is(WindowState::Kind::waitingForVu)) {
        // Both are needed: this server may be started from the window, and the window has a way to
        // start servers.
        const bool start = canStart && startable;
        // A move of the app hides any server line. Otherwise the local state speaks if there is no
        // directory line or if a start or stop is under way or went wrong; at rest it gives way.
        // With a local server stopped and a named line, the named line is shown; with the local
        // server failed, its failure and reason are.
        if (moving) {
            rows.push_back(CoverRow::spinner());
            rows.push_back(CoverRow::words(tr("Moving %@ to %@…", { appName, appFolder })));
        } else if (local && (!named || saysWhereTheStartIs(*local))) {
            localLine(rows, *local, start);
        } else if (named) {
            namedLine(rows, *named, start);
        }
    }
    // This Reload sends the sign-in action, while the Reload for a server that is not answering
    // sends askAgain, so the two arrive at the window as different requests.
    if (auto reason = state.trouble()) {
        rows.push_back(CoverRow::words(words(*reason)));
        std::vector<Button> buttons { { tr("Reload"), signInAction } };
        if (state.offersShowAnyway())
            buttons.push_back({ tr("Show Anyway"), showAnywayAction });
        rows.push_back(CoverRow::row(std::move(buttons)));
    }
    rows.push_back(CoverRow::status(state.description()));
    return CoverContent { std::move(rows) };
}

} // namespace vu
