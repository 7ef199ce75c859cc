#pragma once
// The windows to bring back at the next launch: the values of the windows open when the app quit, as a JSON
// list in the app's state folder ($XDG_STATE_HOME/com.mollwick.vu-drem/windows.json), written whole and
// atomically. Reading skips an entry that does not decode (logging one line for it) and never lets it
// keep the others from coming back; a missing or unreadable file restores nothing.

#include "window/VuWindow.h"

#include <cstddef>
#include <filesystem>
#include <vector>

namespace vu {

class WindowRestoration {
public:
    // The most windows one launch brings back, the first ones stored; a longer list (written by hand, or
    // grown by a fault) would open a page and its server connection for each.
    static constexpr std::size_t maxWindows = 20;

    explicit WindowRestoration(std::filesystem::path file) : file_(std::move(file)) { }
    // $XDG_STATE_HOME (else ~/.local/state), then com.mollwick.vu-drem/windows.json.
    static std::filesystem::path standardFile();

    const std::filesystem::path& file() const { return file_; }

    // The stored values, in order, without repeats of a window id, at most maxWindows of them.
    std::vector<VuWindow::Value> read() const;
    // Replaces the stored list; false (and one log line) when it could not be written.
    bool write(const std::vector<VuWindow::Value>& values) const;

private:
    std::filesystem::path file_;
};

} // namespace vu
