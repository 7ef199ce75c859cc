/*
 * Takes an app that was started from a read-only image from the question whether to move it
 * through to the quit. atLaunch either settles at once through stay or asks the user; an accepted
 * offer spawns run, which finds the folder, copies, arranges the relaunch and quits, while its
 * failures go through fail. Where the app stays, phase_ is set before the launch's `then` is
 * called, so that callback already sees the final phase. The offer and the copy hold only weak
 * pointers, so neither keeps the AppMove alive while it is under way.
 */
#include "shell/installation/AppMove.h"

#include "base/Log.h"
#include "base/Overloaded.h"
#include "base/Paths.h"
#include "base/Tr.h"
#include "shell/AppName.h"
#include "shell/installation/Relaunch.h"

#include <unistd.h>

namespace vu {

std::string AppMove::Failure::title() const
{
    if (is<Move>())
        return tr("%@ couldn't be moved to %@.", { AppName::display(), appFolderWords() });
    return tr("%@ was moved to %@, but couldn't reopen automatically.", { AppName::display(), appFolderWords() });
}

std::string AppMove::Failure::detail() const
{
    if (const auto* move = as<Move>())
        return move->reason;
    // The placeholders are filled in order, so the name is passed twice: once for the copy that
    // runs now, once for the one to open next time.
    return tr("%@ keeps running from where it is now. Next time, open %@ from %@.",
              { AppName::display(), AppName::display(), appFolderWords() });
}

std::string AppMove::Failure::describe() const
{
    if (const auto* move = as<Move>())
        return "move(reason: " + move->reason + ")";
    return "relaunch";
}

// Null for NotNeeded and Declined. Otherwise the pointer leads into this Stay, so it must not be
// used once the Stay is gone or assigned to.
const AppMove::Failure* AppMove::Stay::asFailed() const
{
    const auto* failed = std::get_if<Failed>(&value_);
    return failed ? &failed->failure : nullptr;
}

std::string AppMove::Stay::describe() const
{
    return std::visit(Overloaded {
                          [](const Failed& f) { return "failed(" + f.failure.describe() + ")"; },
                          [](const NotNeeded&) { return std::string("notNeeded"); },
                          [](const Declined&) { return std::string("declined"); },
                      },
                      value_);
}

// The descriptions nest: a move that failed with the reason "disk full" reads
// "staying(failed(move(reason: disk full)))".
std::string AppMove::Phase::describe() const
{
    // There is no catch-all, so a case added to Value does not compile until it has a description
    // here.
    return std::visit(Overloaded {
                          [](const Staying& s) { return "staying(" + s.stay.describe() + ")"; },
                          [](const Idle&) { return std::string("idle"); },
                          [](const Moving&) { return std::string("moving"); },
                          [](const Relaunching&) { return std::string("relaunching"); },
                      },
                      value_);
}

AppMove::Actions AppMove::Actions::app(AppAlerts& alerts, std::function<void()> quit)
{
    Actions actions;
    actions.offer = [&alerts](std::function<void(bool)> answered) {
        // Worked out once, so that the question, the explanation and the button name the same
        // folder.
        const auto folder = appFolderWords();
        AppAlert alert;
        alert.messageText = tr("Move %@ to %@?", { AppName::display(), folder });
        alert.informativeText = tr("%@ is running from a read-only image. In %@ it starts in seconds and stays "
                                   "when the image is ejected.",
                                   { AppName::display(), folder });
        alert.buttons = { AlertButton { tr("Move to %@", { folder }) },
                          AlertButton { tr("Not Now"), false, true } };
        // The launch waits for the answer.
        alert.modal = true;
        // Only the first button means yes, so Move has to stay first in `buttons`; any other
        // answer reaches the launch as false.
        alerts.show(std::move(alert), [answered = std::move(answered)](AppAlertAnswer answer) {
            answered(AlertResponse::of(answer) == alertFirstButtonReturn);
        });
    };
    actions.tellFailed = [&alerts](const Failure& failure, std::function<void()> dismissed) {
        AppAlert alert;
        alert.messageText = failure.title();
        alert.informativeText = failure.detail();
        alert.modal = true;
        alerts.show(std::move(alert), [dismissed = std::move(dismissed)](AppAlertAnswer) { dismissed(); });
    };
    actions.relaunch = [](const std::filesystem::path& moved,
                          const std::optional<DiskImage>& image) -> std::expected<void, ChildStartError> {
        // On success the caller learns only that the relaunch is arranged; what arrange returned
        // is dropped, and just its error is passed on.
        auto started = Relaunch::arrange(moved, image, getpid(), relaunchLimit);
        if (!started)
            return std::unexpected(started.error());
        return {};
    };
    actions.quit = std::move(quit);
    return actions;
}

namespace {

constexpr const char* systemAppFolder = "/opt";

} // namespace

AppMove::Folder AppMove::appFolder()
{
    // The folder is looked for when the function is called, not when it is made, so the answer is
    // that of the moment of the move.
    return [] { return AppLocation::applicationsFolder(systemAppFolder, homeFolder()); };
}

std::string AppMove::appFolderWords()
{
    const auto home = homeFolder();
    return AppLocation::folderWords(AppLocation::applicationsFolderPath(systemAppFolder, home), home);
}

std::shared_ptr<AppMove> AppMove::make(Actions actions, Folder folder, AppLocation::Operations operations)
{
    return std::make_shared<AppMove>(std::move(actions), std::move(folder), std::move(operations));
}

AppMove::AppMove(Actions actions, Folder folder, AppLocation::Operations operations)
    : actions_(std::move(actions))
    , folder_(std::move(folder))
    , operations_(std::move(operations))
{
}

void AppMove::atLaunch(std::filesystem::path app, bool readOnly, std::function<void(const Stay&)> then)
{
    if (!readOnly) {
        stay(Stay::notNeeded(), then);
        return;
    }
    // This points to something only when a shared_ptr owns the object, as make() sees to; without
    // one the answer below would be dropped.
    std::weak_ptr<AppMove> weak = weak_from_this();
    // Set before the offer is made, so that even an answer given during the call leaves it false
    // at the end.
    offering_ = true;
    actions_.offer([weak, app = std::move(app), then = std::move(then)](bool accepted) mutable {
        auto self = weak.lock();
        if (!self)
            return;
        if (!accepted) {
            self->stay(Stay::declined(), then);
        } else {
            // Set before the task is spawned, so isMoving() already holds when the copy begins.
            self->phase_.set(Phase::moving());
            self->moving_ = spawn(run(weak, std::move(app), std::move(then)));
        }
        // Cleared only after the answer was acted on, so an afterOffer() called from within `then`
        // still queues and runs in the loop below. The list is taken out before the loop because a
        // waiting callback may call afterOffer() itself, which by now runs at once.
        self->offering_ = false;
        for (auto& waiting : std::exchange(self->afterOffer_, {}))
            waiting();
    });
}

void AppMove::afterOffer(std::function<void()> then)
{
    if (!offering_) {
        then();
        return;
    }
    afterOffer_.push_back(std::move(then));
}

void AppMove::stay(Stay stay, const std::function<void(const Stay&)>& then)
{
    phase_.set(Phase::staying(stay));
    then(stay);
}

// The moving phase ends before the alert shows, so isMoving() is already false while the user
// reads it. The launch goes on only once the alert is dismissed.
void AppMove::fail(Failure failure, std::function<void(const Stay&)> then)
{
    phase_.set(Phase::staying(Stay::failed(failure)));
    std::weak_ptr<AppMove> weak = weak_from_this();
    actions_.tellFailed(failure, [failure, then = std::move(then)] { then(Stay::failed(failure)); });
}

Task<void> AppMove::run(std::weak_ptr<AppMove> weak, std::filesystem::path app, std::function<void(const Stay&)> then)
{
    // Both branches below assign this before it is read; it merely has to start out as something.
    std::expected<std::filesystem::path, AppMoveError> moved = std::unexpected(AppMoveError::copyFailed(""));
    std::optional<DiskImage> image;
    {
        auto self = weak.lock();
        if (!self)
            co_return;
        auto folder = self->folder_();
        if (!folder) {
            moved = std::unexpected(AppMoveError::fileFailed(folder.error()));
        } else {
            // Copied out, since the object and its members may be destroyed while the copy runs.
            auto operations = self->operations_;
            self.reset(); // not held across the copy
            auto moving = AppLocation::move(app, *folder, std::move(operations));
            moved = co_await std::move(moving);
        }
        // Asked of the path the app was started from, not of the new one: the image to eject is
        // the one being left.
        image = AppLocation::diskImage(app);
    }
    // If the object went away during the copy, the moved app stays in the folder, but nothing is
    // relaunched and `then` is not called.
    auto self = weak.lock();
    if (!self)
        co_return;
    if (!moved) {
        log::error(LogCategory::app, "move: {}", moved.error().describe());
        self->fail(Failure::move(moved.error().errorDescription()), std::move(then));
        co_return;
    }
    self->phase_.set(Phase::relaunching());
    if (auto arranged = self->actions_.relaunch(*moved, image); !arranged) {
        log::error(LogCategory::app, "relaunch: {}", arranged.error().describe());
        // The copy is left in place, and the alert tells the user to open the app from there next
        // time.
        self->fail(Failure::relaunch(), std::move(then));
        co_return;
    }
    // Reached only once the relaunch is arranged, so the app does not end with nothing to start it
    // again. The phase stays at relaunching.
    self->actions_.quit();
}

} // namespace vu
