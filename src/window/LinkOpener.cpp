/*
 * Takes links from arrival to an opened page or a reported failure. receive() queues them and
 * starts one drain coroutine, which hands them one by one to handle(); that awaits page() for the
 * parsing and the lookup and then calls one of the two actions. In the app's version the open
 * action goes to WindowOpener, which keeps pages until it has a window action. The queue, the
 * counters and the draining flag have no lock and depend on all of this running on one thread.
 */
#include "window/LinkOpener.h"

#include "base/Latch.h"
#include "base/Log.h"
#include "directory/VuLookUp.h"
#include "window/DeepLink.h"

namespace vu {

void WindowOpener::set(OpenWindow openWindow)
{
    openWindow_ = std::move(openWindow);
    // An empty action leaves the pages held. Without testing openWindow_ here, open() would put
    // each page back in the queue and the loop would not end.
    while (openWindow_ && !held_.empty()) {
        // Taken off the queue before open() runs, so a callback that comes back into this object
        // does not meet the same page again.
        auto held = std::move(held_.front());
        held_.pop_front();
        open(held.page, std::move(held.windows), std::move(held.windowOpening));
    }
}

void WindowOpener::open(const LinkedPage& page, std::shared_ptr<OpenWindows> windows,
                        std::function<void()> windowOpening)
{
    if (!openWindow_) {
        // Held, not lost: the first window scene sets the action at start-up.
        held_.push_back({ page, std::move(windows), std::move(windowOpening) });
        return;
    }
    OpenVuAction action { openWindow_, std::move(windows), std::move(windowOpening) };
    action(page.vu, OpenWindows::Placement::existingOrNew, page.route);
}

LinkOpener::Actions LinkOpener::Actions::app(std::shared_ptr<WindowOpener> opener, std::shared_ptr<OpenWindows> windows,
                                             std::function<void()> windowOpening,
                                             std::function<bool()> anyWindowVisible, std::function<void()> hide)
{
    return Actions {
        [opener, windows, windowOpening](const LinkedPage& page) { opener->open(page, windows, windowOpening); },
        [anyWindowVisible, hide](const LinkFailure& failure) {
            // A superseded failure means a newer link had arrived, and the outcome of that one
            // decides whether the app steps back.
            if (failure.is<LinkFailure::Superseded>())
                return;
            // An empty anyWindowVisible counts as no window on screen.
            if (anyWindowVisible && anyWindowVisible())
                return;
            log::info(LogCategory::vus, "link: steps back, none of its windows on screen");
            if (hide)
                hide();
        },
    };
}

std::shared_ptr<LinkOpener> LinkOpener::make(std::shared_ptr<LocalVu> defaultVu, std::shared_ptr<VuDirectory> directory,
                                             std::string scheme, Actions actions)
{
    // Shared ownership is required: receive() uses weak_from_this(), which gives an empty pointer
    // for an object no shared_ptr owns, and drain would then end at once.
    return std::make_shared<LinkOpener>(std::move(defaultVu), std::move(directory), std::move(scheme),
                                        std::move(actions));
}

LinkOpener::LinkOpener(std::shared_ptr<LocalVu> defaultVu, std::shared_ptr<VuDirectory> directory, std::string scheme,
                       Actions actions)
    : defaultVu_(std::move(defaultVu))
    , directory_(std::move(directory))
    , scheme_(std::move(scheme))
    , actions_(std::move(actions))
{
}

LinkOpener::~LinkOpener() { task_.cancel(); }

void LinkOpener::receive(const std::vector<std::string>& urls)
{
    // The whole batch is counted before the drain starts, so the first of three links already
    // counts as overtaken while it is handled.
    for (const auto& url : urls) {
        ++arrived_;
        links_.push_back(url);
    }
    if (!draining_ && !links_.empty()) {
        // Set before spawn(): set afterwards, it would stay true if the drain had already run to
        // its end, and later links would never be taken.
        draining_ = true;
        task_ = spawn(drain(weak_from_this()));
    }
}

Task<void> LinkOpener::drain(std::weak_ptr<LinkOpener> weak)
{
    while (true) {
        // Locked anew for each link and held while that link is handled, because handle() and
        // page() go on using members after they suspend. The opener can therefore go away between
        // links but not in the middle of one.
        auto self = weak.lock();
        if (!self)
            co_return;
        if (self->links_.empty()) {
            // Nothing suspends between the empty test and this line, so a later receive() sees the
            // flag cleared and starts a new drain.
            self->draining_ = false;
            co_return;
        }
        auto url = std::move(self->links_.front());
        self->links_.pop_front();
        auto handling = self->handle(std::move(url));
        co_await std::move(handling);
    }
}

Task<void> LinkOpener::handle(std::string url)
{
    // The link's position in arrival order. With three links arrived, the first has ticket 1 and
    // its failure becomes superseded (1 < 3), while the third keeps its own (3 < 3 is false). The
    // comparison comes after the await, so links that arrive during the lookup count too. A link
    // that succeeds opens its page even when overtaken.
    const auto ticket = ++taken_;
    auto found = co_await page(std::move(url));
    if (found) {
        if (actions_.open)
            actions_.open(*found);
        co_return;
    }
    auto failure = found.error();
    if (ticket < arrived_)
        failure = LinkFailure::superseded();
    log::info(LogCategory::vus, "link: opened nothing: {}", failure.describe());
    if (actions_.openedNothing)
        actions_.openedNothing(failure);
}

Task<void> LinkOpener::directoryReady()
{
    if (!directory_ || !directory_->machine().phase().is<VuDirectoryMachine::Phase::Waiting>())
        co_return;
    // No suspension lies between the phase test and follow(), so a change of phase cannot slip
    // through unseen. The handler holds the latch weakly and does nothing once this wait is gone;
    // the local `directory` keeps the object alive up to unfollow().
    auto left = std::make_shared<Latch<std::monostate>>();
    auto directory = directory_;
    auto token = directory->follow([directory, weakLeft = std::weak_ptr(left)] {
        if (auto latch = weakLeft.lock(); latch && !directory->machine().phase().is<VuDirectoryMachine::Phase::Waiting>())
            latch->set({});
    });
    co_await left->value();
    directory->unfollow(token);
}

// Waits in the same way for the default server. Any state but starting ends the wait, so a return
// does not mean that the server runs; the lookup finds that out.
Task<void> LinkOpener::notStarting()
{
    if (!defaultVu_ || !defaultVu_->state().isStarting())
        co_return;
    auto done = std::make_shared<Latch<std::monostate>>();
    auto token = defaultVu_->follow([weakDone = std::weak_ptr(done)](const LocalVuState& state) {
        if (auto latch = weakDone.lock(); latch && !state.isStarting())
            latch->set({});
    });
    co_await done->value();
    defaultVu_->unfollow(token);
}

// `url` is taken by value so that it lives in the coroutine's frame across the waits.
Task<std::expected<LinkedPage, LinkFailure>> LinkOpener::page(std::string url)
{
    co_await directoryReady();
    auto link = DeepLink::parse(url, scheme_);
    if (!link)
        co_return std::unexpected(link.error());
    // Reached only by a link that parsed; a refused one does not wait for the server.
    co_await notStarting();
    if (!defaultVu_)
        co_return std::unexpected(LinkFailure::notRunning());

    auto answer = co_await lookUp(defaultVu_->channel(), link->id(), link->route());
    if (!answer) {
        // Errors with a case of their own in LinkFailure are matched first; the rest keep only
        // their description, as unreadable.
        const auto& error = answer.error();
        if (error.is<CommandChannelError::UnknownCommand>())
            co_return std::unexpected(LinkFailure::outdated());
        if (error.is<CommandChannelError::NoVu>() || error.is<CommandChannelError::Silent>())
            co_return std::unexpected(LinkFailure::notRunning());
        if (error.is<CommandChannelError::Starting>())
            co_return std::unexpected(LinkFailure::starting());
        co_return std::unexpected(LinkFailure::unreadable(error.describe()));
    }
    const auto& value = *answer;
    if (auto named = value.as<VuLookUp::Named>()) {
        // Replaced by the directory's listed identity where there is one, because
        // OpenWindows::showing() compares identities exactly and would otherwise miss a window
        // open under the listed one.
        auto id = named->id;
        if (directory_) {
            if (auto listed = directory_->vu(id))
                id = listed->id;
        }
        log::info(LogCategory::vus, "link: opens {}", id.name());
        co_return LinkedPage { id, link->route() };
    }
    if (auto other = value.as<VuLookUp::OtherRelay>())
        co_return std::unexpected(LinkFailure::otherRelay(other->relay));
    if (value.is<VuLookUp::NotClaimed>())
        co_return std::unexpected(LinkFailure::notClaimed());
    if (value.is<VuLookUp::Unreachable>())
        co_return std::unexpected(LinkFailure::unreachable());
    // Whatever matched none of the tests above ends here, so a new VuLookUp case needs its own
    // test before this line.
    co_return std::unexpected(LinkFailure::signedOut());
}

} // namespace vu
