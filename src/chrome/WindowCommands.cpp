/*
 * Registers two commands in a window's group and keeps their enabled state current. The page's
 * state machine and the downloads list are followed, and each change runs `refresh`, which
 * recomputes both commands' state and notifies `changed` only on a difference. `pageChanged` moves
 * the page subscription from the old model to the new one.
 */
#include "chrome/WindowCommands.h"

#include "base/Tr.h"

namespace vu {

std::shared_ptr<WindowCommands> WindowCommands::make(Setup setup, CommandGroup& group)
{
    // `install` hands out weak pointers to the object, so it has to run after make_shared and not
    // in the constructor.
    auto commands = std::make_shared<WindowCommands>(std::move(setup), group);
    commands->install();
    return commands;
}

WindowCommands::WindowCommands(Setup setup, CommandGroup& group) : setup_(std::move(setup)), group_(group) { }

WindowCommands::~WindowCommands()
{
    // The page is held weakly and may be gone already; its token matters only while it lives.
    if (auto page = followed_.lock(); page && pageFollower_)
        page->unfollowMachine(*pageFollower_);
    if (setup_.downloads) {
        if (itemsFollower_)
            setup_.downloads->itemsChanged.unfollow(*itemsFollower_);
        if (shownFollower_)
            setup_.downloads->shownInChanged.unfollow(*shownFollower_);
    }
    // The group outlives this object, so its entries are taken out by name.
    group_.remove(reloadName);
    group_.remove(downloadsName);
}

void WindowCommands::install()
{
    const std::weak_ptr<WindowCommands> weak = weak_from_this();
    group_.add(reloadName, [weak](CommandChoice choice) {
        auto self = weak.lock();
        if (!self || choice.keyRepeat)
            return;
        // The page decides what reloading means in its state.
        if (auto page = self->setup_.page ? self->setup_.page() : nullptr)
            page->reload();
    });
    group_.add(downloadsName, [weak](CommandChoice choice) {
        auto self = weak.lock();
        if (!self || choice.keyRepeat || !self->setup_.downloads)
            return;
        self->setup_.downloads->toggle(self->setup_.window);
    });
    if (setup_.downloads) {
        const auto changed = [weak] {
            if (auto self = weak.lock())
                self->refresh();
        };
        itemsFollower_ = setup_.downloads->itemsChanged.follow(changed);
        shownFollower_ = setup_.downloads->shownInChanged.follow(changed);
    }
    // Follows the page already on screen and does the first `refresh`, which sets the initial
    // enabled states.
    pageChanged();
}

void WindowCommands::pageChanged()
{
    auto page = setup_.page ? setup_.page() : nullptr;
    // The same model reported twice keeps its one subscription. A new one first drops the old
    // token, so `pageFollower_` belongs to the model in `followed_`.
    if (page != followed_.lock()) {
        if (auto old = followed_.lock(); old && pageFollower_)
            old->unfollowMachine(*pageFollower_);
        pageFollower_.reset();
        followed_ = page;
        if (page) {
            pageFollower_ = page->followMachine([weak = weak_from_this()](const WindowMachine&) {
                if (auto self = weak.lock())
                    self->refresh();
            });
        }
    }
    // Runs even when the model is the same, so a caller can count on current states afterwards.
    refresh();
}

std::optional<WindowState::Reload> WindowCommands::reload() const
{
    auto page = followed_.lock();
    return page ? page->state().reload() : std::nullopt;
}

std::optional<WindowDownloads> WindowCommands::downloads() const
{
    return WindowDownloads::of(setup_.downloads.get(), setup_.window);
}

std::string WindowCommands::downloadsTitle(const std::optional<WindowDownloads>& downloads)
{
    return downloads && downloads->shown ? tr("Hide Downloads") : tr("Show Downloads");
}

void WindowCommands::refresh()
{
    auto reload = this->reload();
    auto downloads = this->downloads();
    group_.setEnabled(reloadName, reload.has_value());
    group_.setEnabled(downloadsName, downloads && downloads->available);
    if (reload != reload_ || downloads != downloads_) {
        // Stored before notifying, so a follower that causes another `refresh` is compared with
        // the new values and does not set off the same notification again.
        reload_ = reload;
        downloads_ = downloads;
        changed.notify();
    }
}

} // namespace vu
