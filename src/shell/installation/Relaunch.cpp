#include "shell/installation/Relaunch.h"

namespace vu {

const std::string& Relaunch::script()
{
    // Detaching a loop device still mounted only marks it to go when its last user does, so no device the
    // number is given to meanwhile is ever detached; the unmount then frees it. Unprivileged users' images
    // are FUSE mounts or the disk service's.
    static const std::string text =
        "n=0; while kill -0 \"$1\" 2>/dev/null; do [ \"$n\" -lt \"$4\" ] || exit 1; sleep 0.2; n=$((n + 1)); done\n"
        "\"$2/bin/vu-app\" </dev/null >/dev/null 2>&1 &\n"
        "PATH=/usr/sbin:/usr/bin:/sbin:/bin; export PATH\n"
        "[ -z \"$5\" ] || losetup -d \"$5\" 2>/dev/null\n"
        "[ -z \"$3\" ] || umount \"$3\" 2>/dev/null || fusermount3 -u \"$3\" 2>/dev/null"
        " || fusermount -u \"$3\" 2>/dev/null || udisksctl unmount --no-user-interaction -p \"$3\" >/dev/null 2>&1";
    return text;
}

std::vector<std::string> Relaunch::arguments(const std::filesystem::path& app, const std::optional<DiskImage>& image,
                                             pid_t pid, Duration limit)
{
    const auto count = static_cast<long long>(static_cast<double>(limit.count()) / static_cast<double>(pollStep.count()));
    return {
        "-c",
        script(),
        "sh",
        std::to_string(pid),
        app.lexically_normal().string(),
        image ? image->mountPoint.lexically_normal().string() : std::string(),
        std::to_string(count),
        image && image->loopDevice ? image->loopDevice->string() : std::string(),
    };
}

std::expected<pid_t, ChildStartError> Relaunch::arrange(const std::filesystem::path& app,
                                                        const std::optional<DiskImage>& image, pid_t pid,
                                                        Duration limit)
{
    return ChildProcess::spawn("/bin/sh", arguments(app, image, pid, limit), ChildProcess::Leading::session,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace vu
