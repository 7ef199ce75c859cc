#pragma once
// The downloads list as the user sees it: the downloads button of a server window with its popover (a
// header with "Clear", then one row per download, newest first, each with its state under the name), what
// each window tells the menu about its downloads, and the words for sizes and progress. The list itself is
// the app's one Downloads; at most one window shows its popover. Main thread only.

#include "base/Uuid.h"
#include "page/Downloads.h"
#include "platform/ToolbarViews.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu {

// What one window tells the menu command: whether it has downloads and whether its popover is the open one.
struct WindowDownloads {
    Uuid window;
    bool available = false;
    bool shown = false;

    // None without a list.
    static std::optional<WindowDownloads> of(const Downloads* downloads, const Uuid& window);
    friend bool operator==(const WindowDownloads&, const WindowDownloads&) = default;
};

// Sizes in the desktop's file-size style: decimal units, "Zero KB" spelled out, e.g. "532 bytes", "12 KB",
// "1.2 MB", "3.45 GB".
std::string fileSizeText(std::int64_t bytes);
// "1.2 MB of 3.4 MB", or the received size alone while the total is unknown.
std::string progressText(std::int64_t received, std::optional<std::int64_t> expected);

// The last component of the download's file; empty until it has one.
std::string downloadName(const Download& download);
// Some item has ended, so "Clear" has something to remove.
bool canClear(const Downloads& downloads);

// The downloads button of one window and its popover, drawn by `view`.
class DownloadsControl : public std::enable_shared_from_this<DownloadsControl> {
public:
    // The view and the file manager must outlive the control.
    static std::shared_ptr<DownloadsControl> make(std::shared_ptr<Downloads> downloads, Uuid window,
                                                  DownloadsView& view, FileManager& files);
    ~DownloadsControl();
    DownloadsControl(const DownloadsControl&) = delete;
    DownloadsControl& operator=(const DownloadsControl&) = delete;

    // The row of one download: its icon, name, state line and trailing button.
    static DownloadRowView row(const std::shared_ptr<Download>& item, FileManager& files);

    DownloadsControl(std::shared_ptr<Downloads> downloads, Uuid window, DownloadsView& view, FileManager& files);

private:
    void start();
    void itemsChanged();
    void itemChanged(const Download* item);
    void followItems();
    void unfollowItems();

    std::shared_ptr<Downloads> downloads_;
    Uuid window_;
    DownloadsView& view_;
    FileManager& files_;
    std::optional<Uuid> itemsFollower_, shownFollower_;
    std::vector<std::pair<std::weak_ptr<Download>, Uuid>> itemFollowers_;
};

} // namespace vu
