/*
 * Sends each log line to one of three places: the live capture if there is one, else the journal
 * when stderr is connected to it, else stderr as plain text. The capture is a process-wide pointer
 * that LogCapture's constructor sets and its destructor clears. Lines may come from any thread, so
 * the pointer and the recorded lines each have their own lock.
 */
#include "base/Log.h"

#include "base/AppIdentity.h"

#include <glib.h>

#include <cstdio>

namespace vu {

namespace {
std::mutex captureLock;
LogCapture* capture = nullptr;
} // namespace

std::string_view name(LogCategory category)
{
    switch (category) {
    case LogCategory::window:
        return "window";
    case LogCategory::vus:
        return "vus";
    case LogCategory::localVu:
        return "local-vu";
    case LogCategory::kestro:
        return "kestro";
    case LogCategory::app:
        return "app";
    }
    return "app";
}

namespace log {

void write(LogLevel level, LogCategory category, std::string message)
{
    {
        // Held through add(), so a capture cannot finish its destructor while a line is being
        // stored in it. The order is captureLock, then the capture's own lock; taking them the
        // other way round could deadlock.
        std::lock_guard guard(captureLock);
        if (capture) {
            capture->add(LogLine { level, category, std::move(message) });
            return;
        }
    }
    const std::string categoryName(name(category));
    // A length of -1 means the value ends at its first NUL, so the strings must outlive the call.
    const GLogField fields[] = {
        { "GLIB_DOMAIN", kAppIdentifier, -1 },
        { "PRIORITY", level == LogLevel::error ? "3" : "6", -1 },
        { "CATEGORY", categoryName.c_str(), -1 },
        { "MESSAGE", message.c_str(), -1 },
    };
    // Written straight to the journal or stderr: GLib's default writer would drop info lines unless
    // G_MESSAGES_DEBUG asks for them, and its error level aborts.
    static const bool journal = g_log_writer_is_journald(fileno(stderr));
    const auto glibLevel = level == LogLevel::error ? G_LOG_LEVEL_WARNING : G_LOG_LEVEL_INFO;
    // A line the journal does not take falls through to stderr.
    if (journal && g_log_writer_journald(glibLevel, fields, G_N_ELEMENTS(fields), nullptr) == G_LOG_WRITER_HANDLED)
        return;
    static std::mutex streamLock;
    std::lock_guard guard(streamLock);
    std::fprintf(stderr, "%s[%s] %s%s\n", kAppIdentifier, categoryName.c_str(),
                 level == LogLevel::error ? "error: " : "", message.c_str());
}

} // namespace log

LogCapture::LogCapture()
{
    std::lock_guard guard(captureLock);
    capture = this;
}

LogCapture::~LogCapture()
{
    std::lock_guard guard(captureLock);
    // With captures A then B, A's end leaves B in place.
    if (capture == this)
        capture = nullptr;
}

void LogCapture::add(LogLine line)
{
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
}

std::vector<LogLine> LogCapture::lines() const
{
    std::lock_guard guard(lock_);
    return lines_;
}

std::vector<std::string> LogCapture::messages() const
{
    std::vector<std::string> out;
    // lines() hands back a copy, so the loop runs without the lock.
    for (auto& l : lines())
        out.push_back(l.message);
    return out;
}

std::vector<std::string> LogCapture::messages(LogCategory category) const
{
    std::vector<std::string> out;
    for (auto& l : lines())
        if (l.category == category)
            out.push_back(l.message);
    return out;
}

void LogCapture::clear()
{
    std::lock_guard guard(lock_);
    lines_.clear();
}

} // namespace vu
