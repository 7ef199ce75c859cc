/*
 * Holds a window's state in plain fields and plays both sides of it: the program sets cover,
 * actions and sheets, and the test presses, focuses, minimises and lays out. Changes reach the
 * program through notifications, sent in most cases after the field is updated. Closing is final:
 * a closed window cannot be presented again. The platform part tracks its windows weakly.
 */
#include "platform/fake/FakeWindow.h"

#include <algorithm>

namespace vu {

void FakeWindow::present()
{
    if (closed_)
        return;
    ++presented;
    visible_ = true;
}

void FakeWindow::close()
{
    if (closed_)
        return;
    // Followers are told first, while the window still reads as open and keeps its visibility and
    // focus; the flags change only afterwards.
    closing.notify();
    closed_ = true;
    visible_ = false;
    key_ = false;
}

void FakeWindow::addAction(const std::string& name, std::function<void()> activate)
{
    // Adding a name again replaces its callback and enables it, even if it had been disabled.
    actions_[name] = Action { std::move(activate), true };
}

void FakeWindow::setActionEnabled(const std::string& name, bool enabled)
{
    // An unknown name is ignored, so an action must be added before it can be disabled.
    if (auto found = actions_.find(name); found != actions_.end())
        found->second.enabled = enabled;
}

bool FakeWindow::isActionEnabled(const std::string& name) const
{
    auto found = actions_.find(name);
    return found != actions_.end() && found->second.enabled;
}

bool FakeWindow::activateAction(const std::string& name)
{
    auto found = actions_.find(name);
    if (found == actions_.end() || !found->second.enabled)
        return false;
    // Copied because the callback may add an action under its own name, which would replace the
    // function while it runs.
    auto activate = found->second.activate;
    activate();
    return true;
}

SheetId FakeWindow::beginAlert(AlertSheet sheet, std::function<void(AlertAnswer)> done)
{
    // Alerts and file panels both get their ids from sheets_, which also ends them.
    return sheets_.beginAlert(std::move(sheet), std::move(done));
}

SheetId FakeWindow::beginFilePanel(FilePanelSheet panel, std::function<void(FilePanelAnswer)> done)
{
    return sheets_.beginFilePanel(std::move(panel), std::move(done));
}

void FakeWindow::endSheet(SheetId sheet) { sheets_.endSheet(sheet); }

std::vector<std::string> FakeWindow::coverLines() const
{
    std::vector<std::string> lines;
    if (!cover_)
        return lines;
    for (const auto& row : cover_->rows) {
        switch (row.kind) {
        case CoverRow::Kind::spinner:
            lines.emplace_back("[spinner]");
            break;
        case CoverRow::Kind::command:
            lines.push_back("$ " + row.text + " [Copy]");
            break;
        case CoverRow::Kind::buttons: {
            // Only the first button goes without a leading space: titles A and B give "[A] [B]". A
            // row without buttons gives an empty line.
            std::string line;
            for (const auto& button : row.buttons)
                line += (line.empty() ? "[" : " [") + button.title + "]";
            lines.push_back(line);
            break;
        }
        default:
            lines.push_back(row.text);
        }
    }
    return lines;
}

bool FakeWindow::press(const std::string& title)
{
    if (!cover_)
        return false;
    for (const auto& row : cover_->rows) {
        // Rows of every kind are searched in order, and the first button with the title wins.
        for (const auto& button : row.buttons) {
            if (button.title == title) {
                auto action = button.action; // the press may replace the cover
                coverPressed.notify(action);
                return true;
            }
        }
    }
    return false;
}

void FakeWindow::setKey(bool key)
{
    // Only gaining the focus notifies. Setting true twice notifies once, and losing the focus is
    // silent.
    const bool became = key && !key_;
    key_ = key;
    if (became)
        becameKey.notify();
}

void FakeWindow::setMinimized(bool minimized)
{
    if (minimized == minimized_)
        return;
    minimized_ = minimized;
    minimizedChanged.notify();
}

void FakeWindow::layOut(std::optional<ChromeFrames> chrome)
{
    chrome_ = std::move(chrome);
    // Sent on every call, even when the frames are the same as before.
    chromeChanged.notify();
}

std::shared_ptr<Window> FakeWindowPlatform::makeWindow(int width, int height)
{
    auto window = std::make_shared<FakeWindow>(width, height);
    // Kept weakly, so the caller must hold the returned pointer or the window is gone at once.
    windows_.push_back(window);
    return window;
}

std::vector<std::shared_ptr<FakeWindow>> FakeWindowPlatform::windows() const
{
    std::vector<std::shared_ptr<FakeWindow>> alive;
    for (const auto& weak : windows_)
        if (auto window = weak.lock())
            alive.push_back(std::move(window));
    return alive;
}

std::vector<std::shared_ptr<FakeWindow>> FakeWindowPlatform::open() const
{
    auto alive = windows();
    // A closed window can still be alive through someone's pointer, so being alive is not enough
    // here.
    std::erase_if(alive, [](const auto& window) { return window->isClosed(); });
    return alive;
}

} // namespace vu
