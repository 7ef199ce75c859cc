#pragma once
// Starts a copy of the app once the running process has quit, then ejects the image the app came from. The
// job goes to a small /bin/sh script in a session of its own, which outlives the app: it waits for the old
// process to end, starts the app bundle's bin/vu-app, and ejects the image (detaching its loop device, then
// unmounting it). Used after a move into the applications folder and after an update's install.

#include "base/Clock.h"
#include "shell/installation/AppLocation.h"
#include "runtime/ChildProcess.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vu {

struct Relaunch {
    Relaunch() = delete;

    static constexpr Duration pollStep = std::chrono::milliseconds(200);

    // $1 pid, $2 app bundle, $3 image mount point or "", $4 polls allowed, $5 loop device or "".
    static const std::string& script();

    // The arguments of /bin/sh for this relaunch; `limit` is finite and not negative.
    static std::vector<std::string> arguments(const std::filesystem::path& app, const std::optional<DiskImage>& image,
                                              pid_t pid, Duration limit);

    // Starts the script and answers the shell's pid without waiting for it; only a failed start is an error.
    static std::expected<pid_t, ChildStartError> arrange(const std::filesystem::path& app,
                                                         const std::optional<DiskImage>& image, pid_t pid,
                                                         Duration limit);
};

} // namespace vu
