#include "base/Defaults.h"

#include "base/Log.h"
#include "base/Paths.h"
#include "base/Uuid.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vu {

FileDefaults::FileDefaults(std::filesystem::path file) : file_(std::move(file)) { }

std::filesystem::path FileDefaults::standardFile() { return configFolder() / "defaults.json"; }

Json FileDefaults::read() const
{
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        return Json::object();
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto parsed = Json::parse(buffer.str(), nullptr, false);
    if (!parsed.is_object())
        return Json::object();
    return parsed;
}

bool FileDefaults::write(const Json& object) const
{
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    const auto temporary = file_.parent_path() / ("." + file_.filename().string() + "." + Uuid::random().text());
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
    if (ok && std::rename(temporary.c_str(), file_.c_str()) == 0)
        return true;
    log::error(LogCategory::app, "defaults: cannot write {}: {}", file_.string(), std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
}

std::optional<Json> FileDefaults::value(const std::string& key) const
{
    auto object = read();
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    return *it;
}

void FileDefaults::set(const std::string& key, Json value)
{
    auto object = read();
    object[key] = std::move(value);
    write(object);
}

void FileDefaults::remove(const std::string& key)
{
    auto object = read();
    if (object.erase(key) > 0)
        write(object);
}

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
