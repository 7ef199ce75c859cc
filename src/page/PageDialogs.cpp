/*
 * Shows page dialogs as sheets and hands the answers back through coroutines. A script dialog
 * first passes admits(), which applies the flood rule; then alertFor() builds the sheet, and
 * show() opens it and waits. File panels go to show() without that check. Small wrapper coroutines
 * convert a sheet's answer to what the page expects. The presenter and the running coroutines
 * share the list of open sheets, so cancelOpen() can end them and a coroutine can still finish
 * after the presenter is gone.
 */
#include "page/PageDialogs.h"

#include "base/Latch.h"
#include "base/Log.h"
#include "base/Tr.h"

#include <algorithm>

namespace vu {

namespace {

// Compares ownership, not locked pointers: two different windows that are both gone would each
// lock to null and look equal, while owner_before still tells them apart.
bool sameWindow(const std::weak_ptr<SheetWindow>& a, const std::weak_ptr<SheetWindow>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

Task<void> dismissed(Task<AlertAnswer> shown) { co_await std::move(shown); }

// The answer of a dialog that is not shown: as if cancelled.
Task<AlertAnswer> refused() { co_return AlertAnswer {}; }

Task<bool> confirmed(Task<AlertAnswer> shown)
{
    const auto answer = co_await std::move(shown);
    // Button indexes follow the order given to alertFor(), where OK comes first.
    co_return answer.button == 0;
}

Task<std::optional<std::string>> entered(Task<AlertAnswer> shown)
{
    auto answer = co_await std::move(shown);
    if (answer.button != 0)
        co_return std::nullopt;
    co_return std::move(answer.field);
}

} // namespace

PageDialogs::PageDialogs(Clock& clock) : open_(std::make_shared<OpenSheets>()), clock_(clock) { }

PageDialogs::~PageDialogs() { cancelOpen(); }

void PageDialogs::setWindow(std::weak_ptr<SheetWindow> window)
{
    // Compared before window_ is overwritten. The sheets are still ended on the old window,
    // because each entry in the open list keeps its own parent.
    const bool changed = window_.lock() != window.lock();
    window_ = std::move(window);
    if (changed)
        cancelOpen();
}

void PageDialogs::setOrigin(std::optional<Url> origin)
{
    origin_ = std::move(origin);
    vuOrigin_ = origin_ ? Origin::of(*origin_) : std::nullopt;
}

void PageDialogs::cancelOpen()
{
    // Emptied before any sheet is ended, so that a coroutine resumed by endSheet() erases from the
    // shared list and not from the one being walked.
    auto taken = std::move(*open_);
    open_->clear();
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        if (auto parent = it->parent.lock())
            parent->endSheet(it->sheet);
}

void PageDialogs::navigated()
{
    recent_.clear();
    silenced_ = false;
}

// Changes state, so call it once per dialog: admitting one on a window records its time, and
// refusing one for excess sets silenced_. Requests made without a window are not counted.
bool PageDialogs::admits()
{
    // Without a window nothing is shown: the dialog is answered at once either way.
    if (!window_.lock())
        return true;
    if (silenced_)
        return false;
    // Dialogs shown at 0, 4 and 8 seconds fill the list. A fourth at 9 seconds is refused and
    // silences the page; at 10 seconds the first entry would have aged out and the fourth would be
    // shown. Once silenced, waiting does not help: navigated() has to clear the flag.
    const Instant now = clock_.now();
    while (!recent_.empty() && now - recent_.front() >= kFloodSpan)
        recent_.pop_front();
    if (recent_.size() >= kMostDialogs) {
        silenced_ = true;
        log::info(LogCategory::window, "dialogs: the page raises too many; they are cancelled until it navigates");
        return false;
    }
    recent_.push_back(now);
    return true;
}

Task<void> PageDialogs::alert(std::string message, FrameInfo frame)
{
    // This method is no coroutine, so the flood check runs and window_ and open_ are copied at the
    // call, not when the task is awaited.
    if (!admits())
        return dismissed(refused());
    return dismissed(showAlert(open_, window_, alertFor(std::move(message), frame, { tr("OK") })));
}

Task<bool> PageDialogs::confirm(std::string message, FrameInfo frame)
{
    if (!admits())
        return confirmed(refused());
    return confirmed(showAlert(open_, window_, alertFor(std::move(message), frame, { tr("OK"), tr("Cancel") })));
}

Task<std::optional<std::string>> PageDialogs::prompt(std::string message, std::optional<std::string> defaultText,
                                                     FrameInfo frame)
{
    if (!admits())
        return entered(refused());
    auto sheet = alertFor(std::move(message), frame, { tr("OK"), tr("Cancel") });
    sheet.field = defaultText.value_or("");
    return entered(showAlert(open_, window_, std::move(sheet)));
}

Task<std::optional<std::vector<std::filesystem::path>>> PageDialogs::chooseFiles(FileInputParameters parameters,
                                                                                FrameInfo)
{
    // File panels skip admits(): they are neither counted nor silenced.
    FilePanelSheet panel;
    panel.allowsMultipleSelection = parameters.allowsMultipleSelection;
    panel.canChooseDirectories = parameters.allowsDirectories;
    panel.canChooseFiles = true;
    return showPanel(open_, window_, panel);
}

std::optional<std::string> PageDialogs::heading(bool isMainFrame, const std::optional<std::string>& origin,
                                                const std::optional<std::string>& vu)
{
    if (isMainFrame)
        return std::nullopt;
    if (origin) {
        if (vu && *vu == *origin)
            return std::nullopt;
        return tr("An embedded page at %@ says:", { *origin });
    }
    return tr("An embedded page says:");
}

AlertSheet PageDialogs::alertFor(std::string message, const FrameInfo& frame, std::vector<std::string> buttons) const
{
    // Stays none when the frame has no origin or one that Origin cannot express, which leads to
    // the generic heading for an embedded frame.
    std::optional<std::string> frameOrigin;
    if (frame.origin)
        if (auto origin = Origin::of(frame.origin->scheme, frame.origin->host, frame.origin->port))
            frameOrigin = origin->serialized();
    const auto vu = vuOrigin_ ? std::optional(vuOrigin_->serialized()) : std::nullopt;

    AlertSheet sheet;
    // Under a heading the page's own text moves to the informative part, so the two cannot be
    // confused.
    if (auto title = heading(frame.isMainFrame, frameOrigin, vu)) {
        sheet.messageText = std::move(*title);
        sheet.informativeText = std::move(message);
    } else {
        sheet.messageText = std::move(message);
    }
    sheet.buttons = std::move(buttons);
    return sheet;
}

template<class Answer, class Begin>
Task<Answer> PageDialogs::show(std::shared_ptr<OpenSheets> open, std::weak_ptr<SheetWindow> window, Begin begin)
{
    // Shared with the callback, so the latch lasts as long as either side still needs it.
    auto answered = std::make_shared<Latch<Answer>>();
    SheetId id;
    {
        // This strong reference ends with the block, so a waiting coroutine does not keep the
        // window alive.
        auto parent = window.lock();
        if (!parent)
            co_return Answer {};
        std::function<void(Answer)> done = [answered](Answer answer) { answered->set(std::move(answer)); };
        id = begin(*parent, std::move(done));
        open->push_back(OpenSheet { id, window });
    }
    auto answer = co_await answered->value();
    // Matches id and window together, so an equal id on another window stays listed. Finds nothing
    // if cancelOpen() already took the entry.
    std::erase_if(*open, [&](const OpenSheet& o) { return o.sheet == id && sameWindow(o.parent, window); });
    if (!answer) {
        // The page stopped waiting: its sheet goes too.
        if (auto parent = window.lock())
            parent->endSheet(id);
        co_return Answer {};
    }
    co_return std::move(*answer);
}

Task<AlertAnswer> PageDialogs::showAlert(std::shared_ptr<OpenSheets> open, std::weak_ptr<SheetWindow> window,
                                         AlertSheet alert)
{
    auto begin = [alert = std::move(alert)](SheetWindow& parent, std::function<void(AlertAnswer)> done) mutable {
        return parent.beginAlert(std::move(alert), std::move(done));
    };
    return show<AlertAnswer>(std::move(open), std::move(window), std::move(begin));
}

Task<FilePanelAnswer> PageDialogs::showPanel(std::shared_ptr<OpenSheets> open, std::weak_ptr<SheetWindow> window,
                                             FilePanelSheet panel)
{
    auto begin = [panel](SheetWindow& parent, std::function<void(FilePanelAnswer)> done) {
        return parent.beginFilePanel(panel, std::move(done));
    };
    return show<FilePanelAnswer>(std::move(open), std::move(window), std::move(begin));
}

} // namespace vu
