#include "base/Defaults.h"

#include "base/Log.h"
#include "base/Paths.h"
#include "base/Uuid.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace vu {

namespace {

// The stored object, or none when the file exists but holds no JSON object. A missing or unreadable file
// reads as empty.
std::optional<Json> readObject(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Json::object();
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto parsed = Json::parse(buffer.str(), nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    return parsed;
}

// Writes to a temporary file beside it, syncs it, renames it over the file and syncs the folder.
bool writeObject(const std::filesystem::path& file, const Json& object)
{
    const auto temporary = file.parent_path() / ("." + file.filename().string() + "." + Uuid::random().text());
    const std::string text = object.dump(2) + "\n";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        log::error(LogCategory::app, "defaults: cannot write {}: {}", temporary.string(), std::strerror(errno));
        return false;
    }
    std::size_t written = 0;
    bool ok = true;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), file.c_str()) == 0) {
        int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return true;
    }
    log::error(LogCategory::app, "defaults: cannot write {}: {}", file.string(), std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
}

using Changes = std::map<std::string, std::optional<Json>>; // none: removed

// One read-modify-write of the file under the lock every process of the app takes on "<file>.lock".
void applyChanges(const std::filesystem::path& file, const Changes& changes)
{
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const auto lockPath = file.string() + ".lock";
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        log::error(LogCategory::app, "defaults: cannot lock {}: {}", lockPath, std::strerror(errno));
    while (lock >= 0 && ::flock(lock, LOCK_EX) < 0 && errno == EINTR) { }

    const auto stored = readObject(file);
    auto object = stored.value_or(Json::object());
    bool changed = false;
    for (auto& [key, value] : changes) {
        if (value) {
            auto it = object.find(key);
            if (it == object.end() || *it != *value) {
                object[key] = *value;
                changed = true;
            }
        } else {
            changed = object.erase(key) > 0 || changed;
        }
    }
    if (changed && !stored) {
        const auto aside = file.string() + ".corrupt-" + std::to_string(::time(nullptr));
        if (std::rename(file.c_str(), aside.c_str()) == 0)
            log::error(LogCategory::app, "defaults: {} held no JSON object; kept it as {}", file.string(), aside);
        else
            log::error(LogCategory::app, "defaults: {} held no JSON object and cannot be kept aside: {}",
                       file.string(), std::strerror(errno));
    }
    if (changed)
        writeObject(file, object);
    if (lock >= 0)
        ::close(lock); // releases the lock
}

} // namespace

struct FileDefaults::Writer {
    std::filesystem::path file;
    std::mutex lock;
    std::condition_variable idle;
    Changes pending; // not yet taken by the writing thread
    Changes writing; // being written now
    bool busy = false;

    std::optional<std::optional<Json>> unwritten(const std::string& key)
    {
        std::lock_guard guard(lock);
        if (auto it = pending.find(key); it != pending.end())
            return it->second;
        if (auto it = writing.find(key); it != writing.end())
            return it->second;
        return std::nullopt;
    }

    // A thread of its own (not the worker pool) so that a forked process can write too.
    static void change(const std::shared_ptr<Writer>& self, const std::string& key, std::optional<Json> value)
    {
        std::lock_guard guard(self->lock);
        self->pending[key] = std::move(value);
        if (self->busy)
            return;
        self->busy = true;
        std::thread([self] { self->drain(); }).detach();
    }

    void drain()
    {
        std::unique_lock guard(lock);
        while (!pending.empty()) {
            writing.swap(pending);
            guard.unlock();
            applyChanges(file, writing);
            guard.lock();
            writing.clear();
        }
        busy = false;
        idle.notify_all();
    }

    void flush()
    {
        std::unique_lock guard(lock);
        idle.wait(guard, [this] { return !busy; });
    }
};

namespace {

// The objects of one process that use one file share its writer, so each sees the others' changes at once.
std::shared_ptr<FileDefaults::Writer> writerFor(const std::filesystem::path& file)
{
    static std::mutex lock;
    static std::map<std::filesystem::path, std::weak_ptr<FileDefaults::Writer>> writers;
    const auto key = std::filesystem::absolute(file).lexically_normal();
    std::lock_guard guard(lock);
    std::erase_if(writers, [](auto& entry) { return entry.second.expired(); });
    auto& slot = writers[key];
    auto writer = slot.lock();
    if (!writer) {
        writer = std::make_shared<FileDefaults::Writer>();
        writer->file = file;
        slot = writer;
    }
    return writer;
}

} // namespace

FileDefaults::FileDefaults(std::filesystem::path file) : file_(std::move(file)), writer_(writerFor(file_)) { }

FileDefaults::~FileDefaults() { flush(); }

std::filesystem::path FileDefaults::standardFile() { return configFolder() / "defaults.json"; }

void FileDefaults::flush() { writer_->flush(); }

std::optional<Json> FileDefaults::value(const std::string& key) const
{
    if (auto unwritten = writer_->unwritten(key))
        return *unwritten;
    auto object = readObject(file_).value_or(Json::object());
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    return *it;
}

void FileDefaults::set(const std::string& key, Json value) { Writer::change(writer_, key, std::move(value)); }

void FileDefaults::remove(const std::string& key) { Writer::change(writer_, key, std::nullopt); }

std::optional<Json> MemoryDefaults::value(const std::string& key) const
{
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void MemoryDefaults::set(const std::string& key, Json value) { values_[key] = std::move(value); }

void MemoryDefaults::remove(const std::string& key) { values_.erase(key); }

} // namespace vu
