#include "page/Downloads.h"

#include "base/FileError.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "platform/WebPage.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <unistd.h>

namespace vu {

namespace {

std::optional<std::filesystem::path> userDownloads()
{
    if (auto folder = userDownloadsFolder(); !folder.empty())
        return folder;
    // Without a configured download folder the desktop's own default stands.
    if (auto home = homeFolder(); !home.empty())
        return home / "Downloads";
    return std::nullopt;
}

// The name a download gets when the server suggests none that can be a file name.
constexpr std::string_view fallbackName = "download";
// Numbers past this give up: the folder is full of copies, or the file system refuses every candidate.
constexpr std::uint64_t lastNumber = 9999;

// The suggested name as one file name: a separator or a NUL byte from the server never makes it a path,
// and a name that is no name at all ("", ".", "..") becomes the fallback.
std::string oneName(std::string name)
{
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    if (name.empty() || name == "." || name == "..")
        return std::string(fallbackName);
    return name;
}

// The longest file name in bytes that the folder's file system takes.
std::size_t nameLimit(const std::filesystem::path& folder)
{
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// At most `bytes` bytes of `text`, cut before a UTF-8 continuation byte never inside a character.
std::string cutToBytes(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

struct SplitName {
    std::string base;
    std::string extension; // from its dot on; empty when there is none
};

// "report.pdf" -> "report" + ".pdf"; ".profile" and "README" have no extension; "archive.tar.gz" keeps
// ".tar.gz" together so that numbering goes before it.
SplitName split(const std::string& name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return { name, {} };
    SplitName parts { name.substr(0, dot), name.substr(dot) };
    if (parts.base.size() > 4 && endsWith(lowercased(parts.base), ".tar")) {
        parts.extension = parts.base.substr(parts.base.size() - 4) + parts.extension;
        parts.base.resize(parts.base.size() - 4);
    }
    return parts;
}

// Anything at all there counts, a dangling link included.
bool existsOnDisk(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return status.type() != std::filesystem::file_type::not_found;
}

} // namespace

Downloads::Downloads() : Downloads(userDownloads(), Finished {}) { }

Downloads::Downloads(std::optional<std::filesystem::path> folder, Finished finished)
    : folder_(std::move(folder)), finished_(std::move(finished))
{
}

void Downloads::take(std::shared_ptr<WebDownload> download)
{
    auto items = items_;
    items.insert(items.begin(), Download::make(std::move(download), weak_from_this()));
    setItems(std::move(items));
}

bool Downloads::canClear() const
{
    return std::any_of(items_.begin(), items_.end(), [](const auto& item) { return !item->isRunning(); });
}

void Downloads::clear()
{
    std::vector<std::shared_ptr<Download>> running;
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(running),
                 [](const auto& item) { return item->isRunning(); });
    setItems(std::move(running));
    if (items_.empty())
        setShownIn(std::optional<Uuid> {});
}

void Downloads::toggle(const Uuid& window)
{
    if (items_.empty())
        return;
    setShownIn(shownIn_ == window ? std::optional<Uuid> {} : std::optional<Uuid> { window });
}

void Downloads::setShownIn(const Uuid& window, bool shown)
{
    if (shown)
        setShownIn(std::optional<Uuid> { window });
    else if (shownIn_ == window)
        setShownIn(std::optional<Uuid> {});
}

std::optional<std::filesystem::path> Downloads::destination(const std::string& suggestedFilename,
                                                            std::size_t extraBytes)
{
    if (!folder_)
        return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(*folder_, error);
    if (error) {
        log::error(LogCategory::window, "no Downloads folder: {}", FileError { error, *folder_ }.describe());
        return std::nullopt;
    }

    std::set<std::string> inUse;
    for (const auto& item : items_) {
        if (item->isRunning() && item->file())
            inUse.insert(item->file()->filename().string());
    }
    const auto taken = [&](const std::string& name) {
        return inUse.contains(name) || existsOnDisk(*folder_ / name);
    };

    // A name the file system cannot hold is shortened in its base, so that the extension stays; an
    // extension that leaves no room for a base is shortened with it.
    const std::size_t limit = nameLimit(*folder_) - std::min(extraBytes, nameLimit(*folder_) / 2);
    const auto fitted = [&](const std::string& base, const std::string& number, const std::string& extension) {
        if (base.size() + number.size() + extension.size() <= limit)
            return base + number + extension;
        if (number.size() + extension.size() < limit / 2)
            return cutToBytes(base, limit - number.size() - extension.size()) + number + extension;
        return cutToBytes(base + extension, limit - number.size()) + number;
    };

    const std::string name = oneName(suggestedFilename);
    const auto [base, extension] = split(name);
    if (auto whole = fitted(base, "", extension); !taken(whole))
        return *folder_ / whole;
    for (std::uint64_t n = 2; n <= lastNumber; ++n) {
        auto candidate = fitted(base, " " + std::to_string(n), extension);
        if (!taken(candidate))
            return *folder_ / candidate;
    }
    log::error(LogCategory::window, "no free name for a download in the Downloads folder");
    return std::nullopt;
}

void Downloads::announceFinished(const std::filesystem::path& file) const
{
    if (finished_)
        finished_(file);
}

void Downloads::setItems(std::vector<std::shared_ptr<Download>> items)
{
    if (items == items_)
        return;
    items_ = std::move(items);
    itemsChanged.notify();
}

void Downloads::setShownIn(std::optional<Uuid> window)
{
    if (window == shownIn_)
        return;
    shownIn_ = window;
    shownInChanged.notify();
}

std::shared_ptr<Downloads::Taker> Downloads::Taker::put(const std::shared_ptr<WebPage>& page,
                                                        const std::shared_ptr<Downloads>& downloads,
                                                        const std::shared_ptr<Taker>& current)
{
    if (!page)
        return nullptr;
    if (current && current->page_.lock() == page)
        return current;
    auto taker = std::make_shared<Taker>(page, downloads);
    page->setDownloadHandler([weak = std::weak_ptr<Taker>(taker)](std::shared_ptr<WebDownload> download) {
        // A download nobody takes is dropped, and the platform cancels a dropped download.
        if (auto alive = weak.lock())
            alive->take(std::move(download));
    });
    return taker;
}

void Downloads::Taker::take(std::shared_ptr<WebDownload> download) const
{
    if (auto downloads = downloads_.lock())
        downloads->take(std::move(download));
}

} // namespace vu
