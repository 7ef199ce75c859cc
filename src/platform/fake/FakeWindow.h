#pragma once
// A server window without a desktop, for tests: it records what it was told to show (page, cover, title,
// look), keeps its actions, and lets the test play the user and the desktop: press a cover button, close
// the window, give it the focus, minimise it, lay out its strip.

#include "platform/Window.h"
#include "platform/fake/FakeSheetWindow.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu {

class FakeWindow final : public Window {
public:
    FakeWindow(int width, int height) : width(width), height(height) { }

    // --- Window
    void setPage(std::shared_ptr<WebPage> page) override { page_ = std::move(page); }
    void setCover(std::optional<CoverContent> cover) override { cover_ = std::move(cover); }
    void setTitle(const std::string& title) override { title_ = title; }
    void setLook(WindowLook look) override { look_ = look; }
    void present() override;
    void close() override;
    bool isVisible() const override { return visible_; }
    bool isMinimized() const override { return minimized_; }
    bool isKey() const override { return key_; }
    std::optional<ChromeFrames> chrome() const override { return chrome_; }
    void addAction(const std::string& name, std::function<void()> activate) override;
    void setActionEnabled(const std::string& name, bool enabled) override;
    bool isActionEnabled(const std::string& name) const override;
    bool activateAction(const std::string& name) override;
    SheetId beginAlert(AlertSheet sheet, std::function<void(AlertAnswer)> done) override;
    SheetId beginFilePanel(FilePanelSheet panel, std::function<void(FilePanelAnswer)> done) override;
    void endSheet(SheetId sheet) override;

    // --- what the window shows
    const std::shared_ptr<WebPage>& page() const { return page_; }
    const std::optional<CoverContent>& cover() const { return cover_; }
    const std::string& title() const { return title_; }
    WindowLook look() const { return look_; }
    bool isClosed() const { return closed_; }
    int presented = 0;
    const int width;
    const int height;
    FakeSheetWindow& sheets() { return sheets_; }

    // The cover's texts, row by row: a spinner reads "[spinner]", a row of buttons "[Reload] [Show Anyway]",
    // a command line "$ vu-drem [Copy]".
    std::vector<std::string> coverLines() const;
    // Presses the cover button with that title; false when the cover shows none.
    bool press(const std::string& title);

    // --- the desktop and the user
    void setKey(bool key);
    void setMinimized(bool minimized);
    void layOut(std::optional<ChromeFrames> chrome);

private:
    struct Action {
        std::function<void()> activate;
        bool enabled = true;
    };

    std::shared_ptr<WebPage> page_;
    std::optional<CoverContent> cover_;
    std::string title_;
    WindowLook look_ = WindowLook::system;
    bool visible_ = false;
    bool minimized_ = false;
    bool key_ = false;
    bool closed_ = false;
    std::optional<ChromeFrames> chrome_;
    std::map<std::string, Action> actions_;
    FakeSheetWindow sheets_;
};

class FakeWindowPlatform final : public WindowPlatform {
public:
    std::shared_ptr<Window> makeWindow(int width, int height) override;
    bool appIsActive() const override { return active; }

    bool active = true;
    // Every window made, oldest first, while it is alive.
    std::vector<std::shared_ptr<FakeWindow>> windows() const;
    // The windows made and not closed.
    std::vector<std::shared_ptr<FakeWindow>> open() const;

private:
    std::vector<std::weak_ptr<FakeWindow>> windows_;
};

} // namespace vu
