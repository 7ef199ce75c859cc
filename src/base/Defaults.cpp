#include "base/Defaults.h"

#include "base/AtomicFile.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/Uuid.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

namespace vu {

namespace {

// What reading the file found: the stored object (empty when there is no file), a file that holds no JSON
// object, or a file that could not be read. Only a missing file is empty: one that cannot be read for any
// other reason (a folder in its place, too many open files, an I/O error) is the user's and is left alone.
struct Stored {
    enum class Kind { object, malformed, unreadable };
    Kind kind = Kind::object;
    Json object = Json::object();
};

// Whether `file` is to be said unreadable now: once until it has been read again, since settings are read on
// every use and a file that stays unreadable would otherwise fill the log.
bool firstTimeUnreadable(const std::filesystem::path& file, bool unreadable)
{
    static std::mutex mutex;
    static std::set<std::string> said;
    const std::lock_guard lock(mutex);
    if (!unreadable) {
        said.erase(file.string());
        return false;
    }
    return said.insert(file.string()).second;
}

Stored readStored(const std::filesystem::path& file)
{
    auto unreadable = [&file] {
        const int error = errno;
        if (firstTimeUnreadable(file, true))
            log::error(LogCategory::app, "defaults: cannot read {}: {}", file.string(), std::strerror(error));
        return Stored { .kind = Stored::Kind::unreadable };
    };
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            firstTimeUnreadable(file, false);
            return {};
        }
        return unreadable();
    }
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            auto failed = unreadable();
            ::close(fd);
            return failed;
        }
        if (n == 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    firstTimeUnreadable(file, false);
    auto parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_object())
        return Stored { .kind = Stored::Kind::malformed };
    return Stored { .object = std::move(parsed) };
}

// Moves a file that held no JSON object to "<file>.corrupt-<time>", never over an earlier one kept so.
void keepAside(const std::filesystem::path& file)
{
    const auto stem = file.string() + ".corrupt-" + std::to_string(::time(nullptr));
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const auto aside = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        int moved = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL && ::link(file.c_str(), aside.c_str()) == 0) {
            // A file system without RENAME_NOREPLACE: a hard link is as sure not to replace.
            moved = ::unlink(file.c_str());
        }
        if (moved == 0) {
            log::error(LogCategory::app, "defaults: {} held no JSON object; kept it as {}", file.string(), aside);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    log::error(LogCategory::app, "defaults: {} held no JSON object and cannot be kept aside: {}", file.string(),
               std::strerror(errno));
}

// The temporaries writeObject makes are ".<name>.<uuid>"; under the lock none is being written.
void removeStaleTemporaries(const std::filesystem::path& file)
{
    const auto prefix = "." + file.filename().string() + ".";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !Uuid::parse(std::string_view(name).substr(prefix.size())))
            continue;
        if (!entry.is_regular_file(ec))
            continue;
        if (::unlink(entry.path().c_str()) == 0)
            log::info(LogCategory::app, "defaults: removed {}, left by a writer that did not finish",
                      entry.path().string());
    }
}

bool writeObject(const std::filesystem::path& file, const Json& object)
{
    auto written = writeAtomically(file, object.dump(2) + "\n", 0600);
    if (!written)
        log::error(LogCategory::app, "defaults: cannot write {}: {}", written.error().path.string(),
                   written.error().code.message());
    return written.has_value();
}

using Changes = std::map<std::string, std::optional<Json>>; // none: removed

// Holds the lock every process of the app takes on "<file>.lock" while it lives, or nothing when the lock
// file cannot be opened.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& file)
    {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        const auto lockPath = file.string() + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            log::error(LogCategory::app, "defaults: cannot lock {}: {}", lockPath, std::strerror(errno));
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) < 0 && errno == EINTR) { }
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// One read-modify-write of the file under the lock.
void applyChanges(const std::filesystem::path& file, const Changes& changes)
{
    FileLock lock(file);
    auto stored = readStored(file);
    if (stored.kind == Stored::Kind::unreadable) {
        log::error(LogCategory::app, "defaults: {} left as it is; {} change(s) not saved", file.string(),
                   changes.size());
        return;
    }
    auto& object = stored.object;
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
    if (changed && stored.kind == Stored::Kind::malformed)
        keepAside(file);
    if (changed)
        writeObject(file, object);
}

// Temporaries left by a writer killed between its write and its rename go, once per writer, under the lock.
void sweep(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(file.parent_path(), ec))
        return; // nothing left there, and nothing made before a change needs it
    FileLock lock(file);
    if (lock.held())
        removeStaleTemporaries(file);
}

} // namespace

struct FileDefaults::Writer {
    std::filesystem::path file;
    std::mutex lock;
    std::condition_variable idle;
    Changes pending; // not yet taken by the writing thread
    Changes writing; // being written now
    bool busy = false;
    bool swept = false;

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
        start(self);
    }

    // Starts the writing thread unless it runs; the caller holds `lock`. Its first run sweeps the folder.
    static void start(const std::shared_ptr<Writer>& self)
    {
        if (self->busy)
            return;
        self->busy = true;
        std::thread([self] { self->drain(); }).detach();
    }

    void drain()
    {
        std::unique_lock guard(lock);
        if (!std::exchange(swept, true)) {
            guard.unlock();
            sweep(file);
            guard.lock();
        }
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
        std::lock_guard writing(writer->lock);
        FileDefaults::Writer::start(writer);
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
    const auto object = readStored(file_).object;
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
