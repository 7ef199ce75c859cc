/*
 * Alerts and file panels share one id counter and one list of open sheets, and the type of
 * callback an entry holds tells which kind it is. However a sheet ends, its entry leaves the list
 * before its callback runs, and the callback is called at most once.
 */
#include "platform/fake/FakeSheetWindow.h"

#include <algorithm>

namespace vu {

FakeSheetWindow::~FakeSheetWindow()
{
    // The list is read afresh on each turn, so a sheet opened by a callback meanwhile is cancelled
    // as well. The newest goes first.
    while (!pending_.empty()) {
        auto pending = std::move(pending_.back());
        pending_.pop_back();
        cancel(std::move(pending));
    }
}

SheetId FakeSheetWindow::beginAlert(AlertSheet sheet, std::function<void(AlertAnswer)> done)
{
    const SheetId id = next_++;
    // Copies the field's first text before the next line moves the sheet away; press() and
    // cancel() answer with it.
    pending_.push_back(Pending { id, std::move(done), sheet.field.value_or("") });
    alerts.push_back(ShownAlert { id, std::move(sheet) });
    return id;
}

SheetId FakeSheetWindow::beginFilePanel(FilePanelSheet panel, std::function<void(FilePanelAnswer)> done)
{
    const SheetId id = next_++;
    pending_.push_back(Pending { id, std::move(done), "" });
    panels.push_back(ShownPanel { id, panel });
    return id;
}

void FakeSheetWindow::endSheet(SheetId sheet)
{
    // Recorded even when the sheet has already ended or the id is unknown.
    ended.push_back(sheet);
    if (auto pending = take(sheet))
        cancel(std::move(*pending));
}

std::vector<SheetId> FakeSheetWindow::openSheets() const
{
    std::vector<SheetId> ids;
    for (const auto& pending : pending_)
        ids.push_back(pending.id);
    return ids;
}

bool FakeSheetWindow::press(SheetId alert, std::size_t button, std::optional<std::string> typed)
{
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.id == alert; });
    // The id of an open file panel is refused as well, which is what lets get<0> below succeed.
    if (it == pending_.end() || !std::holds_alternative<std::function<void(AlertAnswer)>>(it->done))
        return false;
    auto pending = take(alert);
    // An empty `typed` string counts as typed and replaces the first text; only nullopt keeps it.
    // The button index is passed on as given.
    std::get<0>(pending->done)(AlertAnswer { button, typed.value_or(pending->field) });
    return true;
}

bool FakeSheetWindow::dismiss(SheetId alert)
{
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.id == alert; });
    if (it == pending_.end() || !std::holds_alternative<std::function<void(AlertAnswer)>>(it->done))
        return false;
    cancel(std::move(*take(alert)));
    return true;
}

bool FakeSheetWindow::choose(SheetId panel, FilePanelAnswer files)
{
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.id == panel; });
    if (it == pending_.end() || !std::holds_alternative<std::function<void(FilePanelAnswer)>>(it->done))
        return false;
    auto pending = take(panel);
    // Choosing with nullopt gives the callback the same answer as a cancelled panel.
    std::get<1>(pending->done)(std::move(files));
    return true;
}

std::optional<FakeSheetWindow::Pending> FakeSheetWindow::take(SheetId id)
{
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.id == id; });
    if (it == pending_.end())
        return std::nullopt;
    auto pending = std::move(*it);
    pending_.erase(it);
    return pending;
}

// Called only once the sheet has left the open list, so an answer may open or end other sheets.
void FakeSheetWindow::cancel(Pending pending)
{
    // A cancelled alert has no button in its answer but still carries the field's first text.
    if (auto* alert = std::get_if<0>(&pending.done))
        (*alert)(AlertAnswer { std::nullopt, pending.field });
    else
        std::get<1>(pending.done)(std::nullopt);
}

} // namespace vu
