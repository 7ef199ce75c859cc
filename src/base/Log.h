#pragma once
// The app's log: GLib structured logging with the app identifier as domain and a CATEGORY field, so lines
// reach the journal or stderr. Messages begin with their area ("local Vu: ", "This Mac: ", "Kestro: ").
// Never log a secret: no token, cookie, grant, sign-in address, environment or full download address.

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vu {

enum class LogCategory { window, vus, localVu, kestro, app };
enum class LogLevel { info, error };

std::string_view name(LogCategory category); // "window", "vus", "local-vu", "kestro", "app"

struct LogLine {
    LogLevel level;
    LogCategory category;
    std::string message;
    friend bool operator==(const LogLine&, const LogLine&) = default;
};

namespace log {

void write(LogLevel level, LogCategory category, std::string message);

template<class... Args>
void info(LogCategory category, fmt::format_string<Args...> format, Args&&... args)
{
    write(LogLevel::info, category, fmt::format(format, std::forward<Args>(args)...));
}

template<class... Args>
void error(LogCategory category, fmt::format_string<Args...> format, Args&&... args)
{
    write(LogLevel::error, category, fmt::format(format, std::forward<Args>(args)...));
}

} // namespace log

// While alive, every log line is recorded here instead of reaching GLib. For tests; one at a time.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    std::vector<std::string> messages() const;
    std::vector<std::string> messages(LogCategory category) const;
    void clear();

    void add(LogLine line);

private:
    mutable std::mutex lock_;
    std::vector<LogLine> lines_;
};

} // namespace vu
