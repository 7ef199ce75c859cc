#pragma once
// The user defaults: named JSON values. FileDefaults keeps them in one JSON object in
// $XDG_CONFIG_HOME/com.mollwick.vu-drem/defaults.json, read on every use and written whole and atomically.
// A missing file reads as empty. A file that does not hold a JSON object reads as empty and, at the next
// change, is kept aside beside it as defaults.json.corrupt-<time> (with "-2", "-3"... when that name is
// taken) rather than overwritten. A file that cannot be read for another reason reads as empty too, but is
// never written over: the change is logged and dropped.

#include "base/Json.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vu {

class Defaults {
public:
    virtual ~Defaults() = default;
    virtual std::optional<Json> value(const std::string& key) const = 0;
    virtual void set(const std::string& key, Json value) = 0;
    virtual void remove(const std::string& key) = 0;
};

// Each change is applied to the file by a worker thread, under an advisory lock that other processes of the
// app take too, as a read-modify-write of the whole object; reads see changes still on their way. Destroying
// the object (or flush()) waits for every change to reach the disk. The first object of a process on a file
// removes, under the lock, the temporaries a writer killed before its rename left behind.
class FileDefaults final : public Defaults {
public:
    explicit FileDefaults(std::filesystem::path file);
    ~FileDefaults() override;
    FileDefaults(const FileDefaults&) = delete;
    FileDefaults& operator=(const FileDefaults&) = delete;

    // The app's own file.
    static std::filesystem::path standardFile();

    std::optional<Json> value(const std::string& key) const override;
    void set(const std::string& key, Json value) override;
    void remove(const std::string& key) override;

    // Waits until every change made so far is on the disk.
    void flush();

    const std::filesystem::path& file() const { return file_; }

    struct Writer;

private:
    std::filesystem::path file_;
    std::shared_ptr<Writer> writer_;
};

class MemoryDefaults final : public Defaults {
public:
    std::optional<Json> value(const std::string& key) const override;
    void set(const std::string& key, Json value) override;
    void remove(const std::string& key) override;

private:
    std::map<std::string, Json> values_;
};

} // namespace vu
