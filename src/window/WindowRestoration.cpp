/*
 * Turns the values of the open windows into one JSON array and back. Writing joins the encoded
 * values by hand and replaces the file in one step. Reading narrows in stages: the whole text must
 * parse as an array, then entries are decoded one by one, repeats dropped and the rest cut to the
 * limit.
 */
#include "window/WindowRestoration.h"

#include "base/AppIdentity.h"
#include "base/AtomicFile.h"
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
    // A relative or empty XDG_STATE_HOME counts as unset, so the file never lands relative to the
    // working directory.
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
        // The first entry of an id wins: windows A, B, A come back as A, B.
        if (seen.insert(value->window).second)
            values.push_back(std::move(*value));
    }
    // Counted after bad entries and repeats are gone: 25 entries with one bad and three repeats
    // leave 21, so one is dropped.
    if (values.size() > maxWindows) {
        log::error(LogCategory::window, "windows: {} windows stored; {} restored, {} dropped", values.size(),
                   maxWindows, values.size() - maxWindows);
        values.erase(values.begin() + maxWindows, values.end());
    }
    return values;
}

bool WindowRestoration::write(const std::vector<VuWindow::Value>& values) const
{
    // An empty list becomes "[]", which reads back as no windows rather than as an error.
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + values[i].encoded();
    text += "]\n";

    // Another instance saving at the same time writes a temporary of its own.
    auto written = writeAtomically(file_, text, 0600);
    if (!written)
        log::error(LogCategory::window, "windows: cannot write {}: {}", file_.string(), written.error().code.message());
    return written.has_value();
}

} // namespace vu
