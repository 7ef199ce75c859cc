#pragma once
// The user defaults: named JSON values. FileDefaults keeps them in one JSON object in
// $XDG_CONFIG_HOME/com.mollwick.vu-drem/defaults.json, read on every use and written whole and atomically.

#include "base/Json.h"

#include <filesystem>
#include <map>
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

class FileDefaults final : public Defaults {
public:
    explicit FileDefaults(std::filesystem::path file);
    // The app's own file.
    static std::filesystem::path standardFile();

    std::optional<Json> value(const std::string& key) const override;
    void set(const std::string& key, Json value) override;
    void remove(const std::string& key) override;

    const std::filesystem::path& file() const { return file_; }

private:
    // The stored object; a missing, unreadable or malformed file reads as empty (and is left alone).
    Json read() const;
    // Writes to a temporary file beside it, syncs it, then renames it over the file. Answers success.
    bool write(const Json& object) const;

    std::filesystem::path file_;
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
