#pragma once
// The file-system facts and operations behind moving the app into the applications folder: which folder,
// whether the app runs from an image mounted read-only (and which), which app occupies a place, and the move
// itself: a copy into a hidden name beside the destination, swapped into place in one step, that never
// leaves a half-copied app behind and never replaces another app.
//
// The app bundle is the install tree: the folder holding bin/vu-app and share/vu-app/ (with bundle.json).

#include "base/Clock.h"
#include "base/FileError.h"
#include "base/Task.h"
#include "runtime/ChildProcess.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vu {

class FileTrash;

// Why a move did not happen.
class AppMoveError {
public:
    // The same app is at the destination and running.
    struct Running {
        std::filesystem::path destination;
        friend bool operator==(const Running&, const Running&) = default;
    };
    // Something else is at the destination: another app, an item without an identifier, or anything while
    // the moving app has none.
    struct OtherApp {
        std::filesystem::path destination;
        std::optional<std::string> bundleID;
        friend bool operator==(const OtherApp&, const OtherApp&) = default;
    };
    struct CopyFailed {
        std::string text;
        friend bool operator==(const CopyFailed&, const CopyFailed&) = default;
    };
    struct QuarantineKept {
        std::string text;
        friend bool operator==(const QuarantineKept&, const QuarantineKept&) = default;
    };
    // Finding or making the folder, starting the copy, trashing or renaming failed.
    struct FileFailed {
        FileError error;
        friend bool operator==(const FileFailed&, const FileFailed&) = default;
    };
    using Value = std::variant<Running, OtherApp, CopyFailed, QuarantineKept, FileFailed>;

    static AppMoveError running(std::filesystem::path destination) { return { Running { std::move(destination) } }; }
    static AppMoveError otherApp(std::filesystem::path destination, std::optional<std::string> bundleID)
    {
        return { OtherApp { std::move(destination), std::move(bundleID) } };
    }
    static AppMoveError copyFailed(std::string text) { return { CopyFailed { std::move(text) } }; }
    static AppMoveError quarantineKept(std::string text) { return { QuarantineKept { std::move(text) } }; }
    static AppMoveError fileFailed(FileError error) { return { FileFailed { std::move(error) } }; }

    const Value& value() const { return value_; }

    // The sentence for the user, in the user's language where it is one of the app's own.
    std::string errorDescription() const;
    // e.g. "otherApp(/opt/vu-app, bundleID: org.example)", for the log.
    std::string describe() const;

    friend bool operator==(const AppMoveError&, const AppMoveError&) = default;

private:
    AppMoveError(Value value) : value_(std::move(value)) { }
    Value value_;
};

// One line of /proc/self/mountinfo, the fields the move needs.
struct MountEntry {
    std::filesystem::path mountPoint;
    std::string fsType;
    std::string source;
    bool readOnly = false;
    friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

// The read-only image an app runs from: where it is mounted and, for a loop mount, the loop device.
struct DiskImage {
    std::filesystem::path mountPoint;
    std::optional<std::filesystem::path> loopDevice;
    friend bool operator==(const DiskImage&, const DiskImage&) = default;
};

struct AppLocation {
    AppLocation() = delete;

    using ChildResult = std::expected<ChildOutcome, ChildStartError>;

    // What the move does to the world, so the logic runs against a temporary folder and fakes.
    struct Operations {
        // Runs a program (ChildProcess::run: app's environment, no working directory, standard output
        // discarded, a group of its own).
        std::function<Task<ChildResult>(std::filesystem::path program, std::vector<std::string> arguments,
                                        Duration deadline)>
            run;
        std::function<std::expected<void, FileError>(const std::filesystem::path&)> trash;
        // Whether a process runs the app bundle at this path.
        std::function<bool(const std::filesystem::path&)> isRunning;

        // ChildProcess::run on the continuous clock, the given trash, and the processes of this machine.
        static Operations system(FileTrash& trash);
    };

    static constexpr Duration copyDeadline = std::chrono::seconds(600);
    static constexpr const char* copyProgram = "/bin/cp";

    // `system` when this user may write to it, else `home`/Applications, made when missing.
    static std::expected<std::filesystem::path, FileError> applicationsFolder(const std::filesystem::path& system,
                                                                             const std::filesystem::path& home);
    // The folder applicationsFolder() answers, without making it: for the texts that name it beforehand.
    static std::filesystem::path applicationsFolderPath(const std::filesystem::path& system,
                                                        const std::filesystem::path& home);
    // A folder as a user reads it: one in `home` as "~/…", any other as its path.
    static std::string folderWords(const std::filesystem::path& folder, const std::filesystem::path& home);

    // The lines of a mountinfo text, escapes in the mount point decoded; lines that cannot be read are left out.
    static std::vector<MountEntry> parseMountInfo(std::string_view text);
    // The entry whose mount point holds `path` most closely (`path` already resolved).
    static std::optional<MountEntry> mountHolding(const std::filesystem::path& path,
                                                  const std::vector<MountEntry>& mounts);
    // Whether a mount is made from an image: a loop device, or a FUSE mounter of image files.
    static bool isImageMount(const MountEntry& mount);

    // The image the app runs from: the app's resolved path lies on a read-only image mount other than "/".
    static std::optional<DiskImage> diskImage(const std::filesystem::path& app);
    static std::optional<DiskImage> diskImage(const std::filesystem::path& app, const std::vector<MountEntry>& mounts);
    // Whether the app runs from a read-only place, which on Linux means from such an image; an install under
    // a read-only /usr is not one.
    static bool isReadOnly(const std::filesystem::path& app);

    // The identifier in the bundle's share/vu-app/bundle.json; none for anything else.
    static std::optional<std::string> bundleID(const std::filesystem::path& app);

    // Whether a process of this machine runs the app at `app`, paths compared once resolved (a start through
    // a symbolic link counts).
    static bool isRunningAt(const std::filesystem::path& app);

    // The bundle of the running app: the folder above the executable's bin/.
    static std::optional<std::filesystem::path> runningBundle();

    // Copies `app` into `folder` and answers the moved app's path there.
    static Task<std::expected<std::filesystem::path, AppMoveError>> move(std::filesystem::path app,
                                                                        std::filesystem::path folder,
                                                                        Operations operations);
};

} // namespace vu
