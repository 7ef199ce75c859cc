#pragma once
// Toolbar controls with no desktop: keep what the chrome last showed, so tests read it and act on it.

#include "platform/ToolbarViews.h"
#include "platform/fake/FakeCommands.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vu {

class FakeSwitcherView final : public SwitcherView {
public:
    void show(const Label& label) override { labels.push_back(label); }
    void list(std::vector<ListSection> sections) override
    {
        this->sections = std::move(sections);
        ++lists;
    }

    // The first row of the list titled `title`; throws when there is none.
    const ListRow& row(const std::string& title) const;

    std::vector<Label> labels;
    std::vector<ListSection> sections;
    int lists = 0;
};

class FakeDownloadsView final : public DownloadsView {
public:
    void setPresent(bool present) override { this->present = present; }
    void setShown(bool shown) override { this->shown = shown; }
    void setRows(std::vector<DownloadRowView> rows) override { this->rows = std::move(rows); }
    void setRow(std::size_t index, DownloadRowView row) override { rows.at(index) = std::move(row); }
    void setCanClear(bool canClear) override { this->canClear = canClear; }

    bool present = false;
    bool shown = false;
    bool canClear = false;
    std::vector<DownloadRowView> rows;
};

class FakeFileManager final : public FileManager {
public:
    void open(const std::filesystem::path& file) override { opened.push_back(file); }
    void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
    std::vector<std::filesystem::path> opened, revealed;
};

class FakeWindowToolbar final : public WindowToolbar {
public:
    SwitcherView& switcher() override { return switcherView; }
    DownloadsView& downloads() override { return downloadsView; }
    CommandGroup& commands() override { return commandGroup; }

    FakeSwitcherView switcherView;
    FakeDownloadsView downloadsView;
    FakeCommandGroup commandGroup;
};

// Gives every window a toolbar and keeps, for the test, the one each window has now.
class FakeToolbarPlatform final : public ToolbarPlatform {
public:
    std::unique_ptr<WindowToolbar> toolbar(const std::shared_ptr<Window>& window) override;
    FileManager& files() override { return fileManager; }

    // The toolbar a window has now; none once it went.
    FakeWindowToolbar* of(const Window& window) const;

    FakeFileManager fileManager;
    int made = 0;

private:
    friend class FakeToolbarHandle;
    std::map<const Window*, FakeWindowToolbar*> toolbars_;
};

} // namespace vu
