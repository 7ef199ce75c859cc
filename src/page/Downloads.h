#pragma once
// The app's one list of downloads from Vu pages, newest first, and which window shows its popover. Each
// item chooses a free name in the list's folder: the suggested name, else "name 2.ext", "name 3.ext", ...,
// where a name counts as taken when something is on disk there or a running download of the list chose it.
// A name too long for the file system is shortened in its base, on a character boundary; a suggestion that
// is no name ("", ".", "..") becomes "download"; the numbering gives up after 9999.
// Main thread only. Make it with std::make_shared: its items hold it weakly.

#include "base/Followers.h"
#include "base/Uuid.h"
#include "page/Download.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu {

class WebPage;

class Downloads : public std::enable_shared_from_this<Downloads> {
public:
    using Finished = std::function<void(const std::filesystem::path& file)>;

    // Saves into the user's Downloads folder (the XDG download folder, else ~/Downloads). A finished file
    // needs no announcement here: file managers see it appear.
    Downloads();
    Downloads(std::optional<std::filesystem::path> folder, Finished finished);

    const std::vector<std::shared_ptr<Download>>& items() const { return items_; }
    const std::optional<Uuid>& shownIn() const { return shownIn_; }
    const std::optional<std::filesystem::path>& folder() const { return folder_; }

    // Makes an item for the download, at the front of the list.
    void take(std::shared_ptr<WebDownload> download);
    // Whether clear() would remove anything: some item has ended.
    bool canClear() const;
    // Removes every item that has ended; an emptied list closes the popover.
    void clear();
    // Opens the popover in `window`, or closes it when it is open there; nothing with an empty list.
    void toggle(const Uuid& window);
    // The popover's binding for one window: writing false closes it only when it is open in that window.
    bool isShownIn(const Uuid& window) const { return shownIn_ == window; }
    void setShownIn(const Uuid& window, bool shown);

    // A free file in `folder` for the suggested name, its name short enough for the folder's file system with
    // `extraBytes` added; none without a folder or when it cannot be made.
    std::optional<std::filesystem::path> destination(const std::string& suggestedFilename,
                                                     std::size_t extraBytes = 0);
    // Told of every download that finished with a file.
    void announceFinished(const std::filesystem::path& file) const;

    // Told whenever `items` or `shownIn` really changes.
    Followers<> itemsChanged;
    Followers<> shownInChanged;

    // Puts the list behind a page's downloads: every download the page's navigations turn into is taken
    // while both the taker and the list exist. The page holds its taker weakly; the caller keeps it.
    class Taker {
    public:
        // The same taker when `current` is already installed on this page; else a new one, installed.
        static std::shared_ptr<Taker> put(const std::shared_ptr<WebPage>& page,
                                          const std::shared_ptr<Downloads>& downloads,
                                          const std::shared_ptr<Taker>& current);
        Taker(std::weak_ptr<WebPage> page, std::weak_ptr<Downloads> downloads)
            : page_(std::move(page)), downloads_(std::move(downloads))
        {
        }
        void take(std::shared_ptr<WebDownload> download) const;

    private:
        std::weak_ptr<WebPage> page_;
        std::weak_ptr<Downloads> downloads_;
    };

private:
    void setItems(std::vector<std::shared_ptr<Download>> items);
    void setShownIn(std::optional<Uuid> window);

    std::vector<std::shared_ptr<Download>> items_;
    std::optional<Uuid> shownIn_;
    std::optional<std::filesystem::path> folder_;
    Finished finished_;
};

} // namespace vu
