/*
 * Joins the move out of a read-only image and the updater into one object, and hands both to the
 * app delegate and the menus as callbacks. forApp() finds the running bundle and builds the parts;
 * atLaunch() lets the move settle first and reports whether the updater may start, which
 * startUpdater() then does as a separate call. The updater is optional, so the menu functions
 * answer none without it. The delegate's hooks refer to this object itself, while the menus' hooks
 * hold only weak references to the updater.
 */
#include "shell/installation/AppInstallation.h"

#include "shell/installation/BundleSwap.h"
#include "shell/installation/Relaunch.h"

#include <unistd.h>

namespace vu {

namespace {

// A trash for the move that lives as long as the process: the move's operations refer to it.
FileTrash& processTrash()
{
    static GioFileTrash trash;
    return trash;
}

} // namespace

std::unique_ptr<AppInstallation> AppInstallation::forApp(const AppIdentity& identity, Desktop desktop)
{
    auto bundle = AppLocation::runningBundle();
    // Another session's updater takes this tree for a leftover only once this copy has ended.
    if (bundle)
        BundleSwap::holdRunning(*bundle);
    auto move = AppMove::make(AppMove::Actions::app(desktop.alerts, desktop.quit), AppMove::appFolder(),
                              AppLocation::Operations::system(processTrash()));
    std::shared_ptr<Updater> updater;
    // An updater needs both a tree to replace and a feed to ask, so an unknown bundle or an absent
    // or empty feed leaves updater_ null, which the methods below check for.
    if (bundle && identity.updateFeed && !identity.updateFeed->empty()) {
        FeedUpdateFramework::Settings settings;
        settings.bundle = *bundle;
        settings.identifier = identity.identifier;
        settings.version = identity.version;
        settings.publicKey = identity.updatePublicKey;
        FeedUpdateFramework::Hooks hooks;
        // Captures nothing, so it does not depend on this object's lifetime. It reports only
        // whether a relaunch was arranged; ending the process is left to the quit hook.
        hooks.relaunch = [](const std::filesystem::path& tree) {
            return Relaunch::arrange(tree, std::nullopt, getpid(), AppMove::relaunchLimit).has_value();
        };
        hooks.quit = desktop.quit;
        auto framework = FeedUpdateFramework::make(std::move(settings), desktop.http, Clock::continuous(),
                                                   desktop.alerts, std::move(hooks));
        updater = Updater::make(identity, std::move(framework), Clock::continuous(),
                                std::make_shared<ReminderAlert>(desktop.alerts),
                                std::make_shared<AppActivation>(desktop.isActive));
    }
    // bundle and desktop are given away only here, after their last use above; moving them earlier
    // would leave the framework and the updater with emptied values.
    return std::make_unique<AppInstallation>(std::move(bundle), std::move(desktop), std::move(move),
                                             std::move(updater));
}

AppInstallation::AppInstallation(std::optional<std::filesystem::path> bundle, Desktop desktop,
                                 std::shared_ptr<AppMove> move, std::shared_ptr<Updater> updater)
    : bundle_(std::move(bundle))
    , desktop_(std::move(desktop))
    , move_(std::move(move))
    , updater_(std::move(updater))
{
}

void AppInstallation::atLaunch(std::function<void(bool startUpdater)> settled)
{
    // Without a known bundle there is nothing to move, so the answer comes at once, before this
    // call returns. The true is harmless with forApp(), which makes no updater in that case.
    if (!bundle_) {
        settled(true);
        return;
    }
    // Read once, before the move begins, so that the move and the later answer rest on the same
    // fact. An app that stays on its mounted image gives settled(false).
    const bool readOnly = AppLocation::isReadOnly(*bundle_);
    move_->atLaunch(*bundle_, readOnly, [readOnly, settled = std::move(settled)](const AppMove::Stay&) {
        settled(!readOnly);
    });
}

VuAppDelegate::Installation AppInstallation::forDelegate()
{
    VuAppDelegate::Installation hooks;
    hooks.atLaunch = [this](std::function<void(bool)> settled) { atLaunch(std::move(settled)); };
    hooks.startUpdater = [this] { startUpdater(); };
    hooks.isMoving = [this] { return isMoving(); };
    hooks.afterOffer = [this](std::function<void()> then) { move_->afterOffer(std::move(then)); };
    return hooks;
}

std::optional<AppCommands::Updates> AppInstallation::menuUpdates() const
{
    if (!updater_)
        return std::nullopt;
    // Weak, so a menu that keeps these closures does not keep the updater alive. Once it is gone
    // the section is empty and follow() still returns a token, a random one that nothing is
    // registered under.
    const std::weak_ptr<Updater> weak = updater_;
    return AppCommands::Updates {
        .section = [weak] {
            auto updater = weak.lock();
            return updater ? UpdateCommands::section(updater.get()).value_or(MenuSection {}) : MenuSection {};
        },
        .follow = [weak](std::function<void()> handler) {
            auto updater = weak.lock();
            return updater ? updater->follow(std::move(handler)) : Uuid::random();
        },
        .unfollow = [weak](const Uuid& token) {
            if (auto updater = weak.lock())
                updater->unfollow(token);
        },
    };
}

std::optional<MenuBarItem::Updates> AppInstallation::menuBarUpdates() const
{
    if (!updater_)
        return std::nullopt;
    // The item may outlive the updater by a moment as the app ends.
    const std::weak_ptr<Updater> weak = updater_;
    return MenuBarItem::Updates {
        .canCheck = [weak] {
            auto updater = weak.lock();
            // Each closure locks the updater anew for the length of its call; with the updater
            // gone the questions answer false and the commands do nothing.
            return updater && updater->canCheckForUpdates();
        },
        .downloading = [weak] {
            auto updater = weak.lock();
            return updater && updater->isDownloading();
        },
        .ready = [weak] {
            auto updater = weak.lock();
            return updater && updater->state() == UpdateState::ready;
        },
        .follow = [weak](std::function<void()> handler) {
            auto updater = weak.lock();
            return updater ? updater->follow(std::move(handler)) : Uuid::random();
        },
        .unfollow = [weak](const Uuid& token) {
            if (auto updater = weak.lock())
                updater->unfollow(token);
        },
        .check = [weak] {
            if (auto updater = weak.lock())
                updater->checkForUpdates();
        },
        .restart = [weak] {
            if (auto updater = weak.lock())
                updater->restartToUpdate();
        },
    };
}

void AppInstallation::startUpdater()
{
    if (updater_)
        updater_->start();
}

void AppInstallation::appWillTerminate()
{
    if (updater_)
        updater_->appWillTerminate();
}

} // namespace vu
