/*
 * Builds a menu row as a plain value from the directory's record, the local start if there is one,
 * and the menu's highlight, then turns clicks and switch flips on it into calls. `of` fills the
 * fields in order because later ones read earlier ones; `clicked` and `switched` test the finished
 * row, so they go by the facts as they stood when it was built.
 */
#include "chrome/VuMenuRow.h"

#include "base/Strings.h"
#include "base/Tr.h"
#include "chrome/VuStateDot.h"

namespace vu {

VuMenuRow VuMenuRow::of(const Vu::ID& id, const VuDirectory& directory, LocalVus& localVus,
                        const MenuRowHighlight& highlight)
{
    VuMenuRow row { .id = id };
    row.record = directory.vu(id);
    row.name = shownOnOneLine(row.record ? row.record->name : id.name());
    row.state = row.record ? row.record->state : Vu::State::unknown;
    const std::shared_ptr<LocalVu> start = localVus.start(id);
    const bool switched = start != nullptr;
    row.enabled = row.record && opens(*row.record, switched);
    row.stateWords = value(row.state, start ? &start->state() : nullptr, switched);
    row.cannotShow = row.record && !row.record->showable;
    if (start) {
        Switch toggle;
        toggle.on = switchIsOn(row.state, start->state());
        toggle.enabled = start->canStart() && !start->state().isBusy();
        toggle.help = VuSwitch::help(id, toggle.on, start->canStart());
        row.toggle = toggle;
    }
    // Needs `enabled` to be settled above: a highlight on a row that cannot open is dropped here.
    row.highlighted = row.enabled && highlight.vu() == id;
    return row;
}

bool VuMenuRow::opens(const Vu& vu, bool switched)
{
    return vu.showable && (switched || vu.state != Vu::State::stopped);
}

std::string VuMenuRow::value(Vu::State state, const LocalVuState* start, bool switched)
{
    // A start under way outranks the directory: listed as stopped but starting locally, the row
    // says "Starting" and `switchIsOn` gives true.
    if (start) {
        if (start->isStarting())
            return words(Vu::State::starting);
        if (start->is(LocalVuState::Kind::stopping))
            return tr("Stopping");
    }
    // Without a switch a stopped server reads "Offline"; with one it falls through to "Stopped".
    if (!switched && state == Vu::State::stopped)
        return tr("Offline");
    return words(state);
}

bool VuMenuRow::switchIsOn(Vu::State state, const LocalVuState& start)
{
    if (start.isStarting())
        return true;
    if (start.is(LocalVuState::Kind::stopping))
        return false;
    return isOn(state);
}

std::string VuMenuRow::cannotShowText() { return tr("This app can't show this Vu."); }

void VuMenuRow::clicked(const std::function<void()>& open) const
{
    if (enabled && open)
        open();
}

void VuMenuRow::switched(bool on, LocalVus& localVus) const
{
    if (!toggle || !toggle->enabled)
        return;
    if (on)
        localVus.switchOn(id);
    else
        localVus.switchOff(id);
}

} // namespace vu
