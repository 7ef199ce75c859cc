/*
 * Keeps a toolbar label and a popover list in step with the window's value, the directory and the
 * local servers. Each change they report ends in `render`, which works both out afresh instead of
 * patching them. A choice in the list comes back through `choose`, where `pick` decides between
 * switching this window, opening another and doing nothing. Callbacks hold the switcher weakly, so
 * none of them keeps it alive.
 */
#include "chrome/VuSwitcher.h"

#include "base/Strings.h"
#include "base/Tr.h"
#include "chrome/VuStateDot.h"

namespace vu {

std::shared_ptr<VuSwitcher> VuSwitcher::make(Setup setup, SwitcherView& view)
{
    // Two steps, because `weak_from_this` yields an empty pointer until a shared_ptr owns the
    // object; following from the constructor would leave callbacks that never render.
    auto switcher = std::make_shared<VuSwitcher>(std::move(setup), view);
    switcher->follow();
    switcher->render();
    return switcher;
}

VuSwitcher::VuSwitcher(Setup setup, SwitcherView& view) : setup_(std::move(setup)), view_(view) { }

VuSwitcher::~VuSwitcher()
{
    if (setup_.directory && directoryFollower_)
        setup_.directory->unfollow(*directoryFollower_);
    if (setup_.localVus && localFollower_)
        setup_.localVus->unfollow(*localFollower_);
    // Sources are held weakly, so one that is already gone is skipped.
    for (auto& [source, token] : sourceFollowers_)
        if (auto alive = source.lock())
            alive->unfollow(token);
}

void VuSwitcher::follow()
{
    const auto changed = [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->render();
    };
    if (setup_.localVus)
        localFollower_ = setup_.localVus->follow([changed](const Vu::ID&, const LocalVuState&) { changed(); });
    // Local servers are followed before this return, so a switcher without a directory still shows
    // a start.
    if (!setup_.directory)
        return;
    directoryFollower_ = setup_.directory->follow(changed);
    for (const auto& source : setup_.directory->sources())
        sourceFollowers_.emplace_back(source, source->follow(changed));
}

std::optional<VuSwitcher::Pick> VuSwitcher::pick(const Vu::ID& id, const Vu::ID& current, bool newWindow)
{
    // Tested before the comparison with `current`: asking for a new window opens one even for the
    // server already shown here.
    if (newWindow)
        return Pick::open(id);
    if (id == current)
        return std::nullopt;
    return Pick::switchTo(id);
}

std::string VuSwitcher::value(const std::string& name, Vu::State state)
{
    return tr("%@, %@", { name, words(state) });
}

void VuSwitcher::valueChanged() { render(); }

void VuSwitcher::setReduceMotion(bool reduceMotion)
{
    setup_.reduceMotion = reduceMotion;
    render();
}

void VuSwitcher::choose(const Vu::ID& id, bool newWindow)
{
    if (!setup_.value.get)
        return;
    // A copy of the whole value, of which only `vu` is replaced below, so the window's identity
    // and the rest are written back unchanged.
    VuWindow::Value current = setup_.value.get();
    const auto picked = pick(id, current.vu, newWindow);
    if (!picked)
        return;
    if (picked->kind == Pick::Kind::switchTo) {
        current.vu = picked->id;
        if (setup_.value.set)
            setup_.value.set(current);
        // Draws the new server at once, without waiting for the owner to call `valueChanged`.
        render();
    } else if (setup_.openVu) {
        (*setup_.openVu)(picked->id, OpenWindows::Placement::newWindow);
    }
}

SwitcherView::Label VuSwitcher::label() const
{
    const Vu::ID id = setup_.value.get ? setup_.value.get().vu : Vu::ID::defaultVu();
    // The fallback for a server the directory does not list: the ID's own name and the unknown
    // state.
    std::string name = shownOnOneLine(id.name());
    Vu::State state = Vu::State::unknown;
    if (setup_.directory) {
        if (auto vu = setup_.directory->vu(id)) {
            name = shownOnOneLine(vu->name);
            state = vu->state;
        }
    }
    // The directory lists a local server again only once it answers: while it starts, the start says so.
    if (setup_.localVus) {
        // Only a start on its way up overrides the state; a local server that is stopping keeps
        // what the directory says.
        if (auto start = setup_.localVus->start(id); start && start->state().isStarting())
            state = Vu::State::starting;
    }
    VuStateDot dot { state, true, setup_.reduceMotion };
    return SwitcherView::Label { .dot = statusDot(dot), .name = name, .accessibilityLabel = tr("Switch Vu"),
                                 .accessibilityValue = value(name, state) };
}

std::vector<ListSection> VuSwitcher::list()
{
    if (!setup_.directory)
        return {};
    VuMenuContent::Pick::Window window {
        .current = [weak = weak_from_this()] {
            auto self = weak.lock();
            return self && self->setup_.value.get ? self->setup_.value.get().vu : Vu::ID::defaultVu();
        },
        .choose = [weak = weak_from_this()](const Vu::ID& id, bool newWindow) {
            if (auto self = weak.lock())
                self->choose(id, newWindow);
        },
    };
    const VuMenuContent content(setup_.directory, VuMenuContent::Pick { std::move(window) },
                                VuMenuContent::Menu::switcher, setup_.signIn);
    return content.list();
}

void VuSwitcher::render()
{
    auto next = label();
    // `shown_` is empty before the first render, so the first label is always sent. Later ones go
    // out only when they differ, while the list is handed over on every render.
    if (next != shown_) {
        view_.show(next);
        shown_ = std::move(next);
    }
    view_.list(list());
}

} // namespace vu
