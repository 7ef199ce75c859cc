#include "window/WindowRestoration.h"

#include "base/AppIdentity.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace vu {

std::filesystem::path WindowRestoration::standardFile()
{
    std::filesystem::path folder;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        folder = state;
    else
        folder = homeFolder() / ".local/state";
    return folder / kAppIdentifier / "windows.json";
}

std::vector<VuWindow::Value> WindowRestoration::read() const
{
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    auto json = parseJson(text.str());
    if (!json || !json->is_array()) {
        log::error(LogCategory::window, "windows: {} is not a list of windows; none restored", file_.string());
        return {};
    }
    std::vector<VuWindow::Value> values;
    std::set<Uuid> seen;
    for (std::size_t i = 0; i < json->size(); ++i) {
        auto value = VuWindow::Value::fromJson((*json)[i], { std::to_string(i) });
        if (!value) {
            log::error(LogCategory::window, "windows: entry {} skipped: {}", i, value.error().describe());
            continue;
        }
        if (seen.insert(value->window).second)
            values.push_back(std::move(*value));
    }
    if (values.size() > maxWindows) {
        log::error(LogCategory::window, "windows: {} windows stored; {} restored, {} dropped", values.size(),
                   maxWindows, values.size() - maxWindows);
        values.erase(values.begin() + maxWindows, values.end());
    }
    return values;
}

bool WindowRestoration::write(const std::vector<VuWindow::Value>& values) const
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + values[i].encoded();
    text += "]\n";

    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    // A temporary of this writer's own: another instance saving at the same time has its own, and neither
    // removes the other's.
    std::string temporary = (file_.parent_path() / ("." + file_.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        log::error(LogCategory::window, "windows: cannot write {}: {}", file_.string(), std::strerror(errno));
        return false;
    }
    bool ok = true;
    for (std::size_t written = 0; ok && written < text.size();) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), file_.c_str()) == 0)
        return true;
    log::error(LogCategory::window, "windows: cannot write {}: {}", file_.string(), std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
}

} // namespace vu
