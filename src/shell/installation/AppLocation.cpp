/*
 * Decides where the app may be installed and whether it runs from a read-only image, and carries
 * out the move. The image check finds the mount that holds the app in the kernel's mount table;
 * the check for a running copy compares the executables listed in /proc. move() ties these
 * together: it checks the destination, copies to a staging name, clears quarantine marks, checks
 * again, swaps the names and sends an older copy to the trash. After the copy has started, its
 * failures go through removing the staging name, so that name must hold the new copy whenever that
 * happens.
 */
#include "shell/installation/AppLocation.h"

#include "base/Overloaded.h"
#include "base/Paths.h"
#include "base/Tr.h"
#include "platform/FileTrash.h"
#include "shell/AppName.h"
#include "shell/installation/BundleSwap.h"
#include "runtime/Quarantine.h"

#include <nlohmann/json.hpp>

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace vu {

namespace fs = std::filesystem;

namespace {

// What is at a destination, judged against the moving app's identifier.
struct Occupant {
    // Only two present and equal identifiers make the same app. Everything else that exists is
    // other, including a plain folder, and is never replaced.
    enum class Kind { other, empty, sameAppRunning, sameAppIdle } kind;
    std::optional<std::string> bundleID;
};

bool isThere(const fs::path& path)
{
    // Looks at the entry itself without following a link, so a dangling link counts as there. A
    // place that cannot be examined, for instance for lack of permission, also counts as there and
    // is refused rather than taken for empty.
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

Occupant occupant(const fs::path& place, const std::optional<std::string>& own,
                  const std::function<bool(const fs::path&)>& isRunning)
{
    if (!isThere(place))
        return { Occupant::Kind::empty, std::nullopt };
    auto id = AppLocation::bundleID(place);
    if (!own || !id || *id != *own)
        return { Occupant::Kind::other, std::move(id) };
    // The scan for a running process comes last, since it matters only once the identifiers match.
    return { isRunning(place) ? Occupant::Kind::sameAppRunning : Occupant::Kind::sameAppIdle, std::move(id) };
}

// Whether the destination holds an older copy to replace; an error when it may not be touched.
std::expected<bool, AppMoveError> replaceable(const fs::path& destination, const std::optional<std::string>& own,
                                              const std::function<bool(const fs::path&)>& isRunning)
{
    auto found = occupant(destination, own, isRunning);
    switch (found.kind) {
    case Occupant::Kind::empty:
        return false;
    case Occupant::Kind::sameAppIdle:
        return true;
    case Occupant::Kind::sameAppRunning:
        return std::unexpected(AppMoveError::running(destination));
    case Occupant::Kind::other:
        break;
    }
    return std::unexpected(AppMoveError::otherApp(destination, std::move(found.bundleID)));
}

std::expected<void, AppMoveError> unquarantine(const fs::path& root)
{
    // Starts with the root, which the iterator does not list itself. The paths are gathered before
    // the first mark is removed, so nothing changes in the tree during the walk; links to
    // directories are not followed, which keeps the walk inside it.
    std::vector<std::string> paths { root.lexically_normal().string() };
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        paths.push_back(it->path().string());
    for (const auto& path : paths) {
        if (auto removed = Quarantine::remove(path); !removed)
            return std::unexpected(AppMoveError::quarantineKept(path + ": " + removed.error().reason()));
    }
    return {};
}

// The mount table writes a space in a path as a backslash and three octal digits: "/mnt/My\040App"
// becomes "/mnt/My App", as octal 040 is 32. A backslash without three octal digits after it is
// kept as it stands.
std::string decodeMountField(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            auto octal = field.substr(i + 1, 3);
            if (octal.size() == 3 && octal.find_first_not_of("01234567") == std::string_view::npos) {
                out.push_back(static_cast<char>(std::stoi(std::string(octal), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Splits at spaces, taking a run of them as one. The results are views into the line, valid only
// while the text behind it lives.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        const auto stop = line.find(' ', start);
        out.push_back(line.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
        at = stop == std::string_view::npos ? line.size() : stop;
    }
    return out;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    // Streams to the end instead of asking for a size first, because files under /proc report a
    // size of zero. A file that cannot be opened gives an empty string, and so no mounts.
    text << in.rdbuf();
    return text.str();
}

fs::path resolved(const fs::path& path)
{
    std::error_code ec;
    // The weak form resolves links in the part of the path that exists and accepts a missing rest,
    // which the strict form reports as an error.
    auto real = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : real;
}

} // namespace

std::string AppMoveError::errorDescription() const
{
    // The destination includes the bundle's own name, so the sentences name its parent: for
    // /opt/vu-app the user reads /opt. The last three cases carry text from the failed step or the
    // system.
    return std::visit(
        Overloaded {
            [](const Running& e) {
                return tr("Quit the %@ app in %@ first.",
                          { AppName::display(), AppLocation::folderWords(e.destination.parent_path(), homeFolder()) });
            },
            [](const OtherApp& e) {
                return tr("Another app named “%@” is already in %@. Move it to the Trash or rename it, then open "
                          "%@ again.",
                          { e.destination.filename().string(),
                            AppLocation::folderWords(e.destination.parent_path(), homeFolder()), AppName::display() });
            },
            [](const CopyFailed& e) { return e.text; },
            [](const QuarantineKept& e) { return e.text; },
            [](const FileFailed& e) { return e.error.path.string() + ": " + e.error.code.message(); },
        },
        value_);
}

std::string AppMoveError::describe() const
{
    return std::visit(Overloaded {
                          [](const Running& e) { return "running(" + e.destination.string() + ")"; },
                          [](const OtherApp& e) {
                              return "otherApp(" + e.destination.string() + ", bundleID: "
                                  + e.bundleID.value_or("none") + ")";
                          },
                          [](const CopyFailed& e) { return "copyFailed(" + e.text + ")"; },
                          [](const QuarantineKept& e) { return "quarantineKept(" + e.text + ")"; },
                          [](const FileFailed& e) { return "fileFailed(" + e.error.describe() + ")"; },
                      },
                      value_);
}

AppLocation::Operations AppLocation::Operations::system(FileTrash& trash)
{
    // The trash is captured by reference and must outlive every copy of these operations.
    return Operations {
        .run = [](fs::path program, std::vector<std::string> arguments, Duration deadline) {
            return ChildProcess::run(std::move(program), std::move(arguments), std::nullopt, std::nullopt, false,
                                     deadline);
        },
        .trash = [&trash](const fs::path& path) { return trash.trash(path); },
        .isRunning = [](const fs::path& app) { return isRunningAt(app); },
    };
}

fs::path AppLocation::applicationsFolderPath(const fs::path& system, const fs::path& home)
{
    // Must stay the same test as in applicationsFolder(), or the texts would name another folder
    // than the move uses. A system folder that does not exist fails it too and leads to the home
    // folder.
    return access(system.c_str(), W_OK) == 0 ? system : home / "Applications";
}

std::string AppLocation::folderWords(const fs::path& folder, const fs::path& home)
{
    // Without a trailing separator: "/opt", not "/opt/".
    const auto tidy = [](const fs::path& path) {
        // A normalized "/opt/" has an empty last part and is cut to "/opt"; the root has no
        // relative part and stays "/".
        auto normal = path.lexically_normal();
        return normal.has_relative_path() && normal.filename().empty() ? normal.parent_path() : normal;
    };
    const auto normal = tidy(folder);
    if (!home.empty()) {
        // Compares whole path parts, not characters. With home /home/ann, /home/ann/Applications
        // gives "~/Applications", while /home/ann2 gives "../ann2", which starts with ".." and is
        // shown as its full path.
        const auto inHome = normal.lexically_relative(tidy(home));
        if (inHome == ".")
            return "~";
        if (!inHome.empty() && *inHome.begin() != "..")
            return (fs::path("~") / inHome).string();
    }
    return normal.string();
}

std::expected<fs::path, FileError> AppLocation::applicationsFolder(const fs::path& system, const fs::path& home)
{
    if (access(system.c_str(), W_OK) == 0)
        return system;
    auto folder = home / "Applications";
    std::error_code ec;
    // A folder that already exists is no error here.
    fs::create_directories(folder, ec);
    if (ec)
        return std::unexpected(FileError { ec, folder });
    return folder;
}

std::vector<MountEntry> AppLocation::parseMountInfo(std::string_view text)
{
    std::vector<MountEntry> mounts;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        const auto fields = words(line);
        // The optional fields vary in number, so the separator is searched from index 6. In "40 28
        // 7:0 / /mnt/app ro,nosuid shared:5 - iso9660 /dev/loop0 ro" it is at 7, the type at 8 and
        // the source at 9.
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        // dash equals the field count when there is no separator, so this also drops such lines,
        // besides those that end before the source.
        if (fields.size() < 6 || dash + 2 >= fields.size())
            continue;
        MountEntry mount;
        mount.mountPoint = decodeMountField(fields[4]);
        // Commas at both ends let "ro" match only as a whole option: "ro,nosuid" matches,
        // "errors=remount-ro" does not.
        const auto options = "," + std::string(fields[5]) + ",";
        mount.readOnly = options.find(",ro,") != std::string::npos;
        mount.fsType = decodeMountField(fields[dash + 1]);
        mount.source = decodeMountField(fields[dash + 2]);
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::optional<MountEntry> AppLocation::mountHolding(const fs::path& path, const std::vector<MountEntry>& mounts)
{
    const MountEntry* best = nullptr;
    const auto text = path.lexically_normal().string();
    for (const auto& mount : mounts) {
        const auto point = mount.mountPoint.string();
        // The slash test keeps /mnt/app from holding /mnt/apple. The index is in range, because a
        // text that starts with the point and differs from it is longer.
        const bool holds = point == "/" || text == point || (text.starts_with(point) && text[point.size()] == '/');
        // Later lines are mounted over earlier ones at the same point.
        if (holds && (!best || point.size() >= best->mountPoint.string().size()))
            best = &mount;
    }
    return best ? std::optional(*best) : std::nullopt;
}

bool AppLocation::isImageMount(const MountEntry& mount)
{
    if (mount.source.starts_with("/dev/loop"))
        return true;
    static constexpr std::string_view imageMounters[] = {
        "fuse.squashfuse", "fuse.squashfuse_ll", "fuse.erofsfuse", "fuse.fuseiso",
        "fuse.archivemount", "fuse.fuse-archive", "fuse.fuse-zip",
    };
    for (auto type : imageMounters)
        if (mount.fsType == type)
            return true;
    return false;
}

std::optional<DiskImage> AppLocation::diskImage(const fs::path& app, const std::vector<MountEntry>& mounts)
{
    // Mount points are real paths, so the app's links must be resolved before comparing.
    auto mount = mountHolding(resolved(app), mounts);
    if (!mount || !mount->readOnly || !isImageMount(*mount) || mount->mountPoint == "/")
        return std::nullopt;
    DiskImage image { mount->mountPoint, std::nullopt };
    if (mount->source.starts_with("/dev/loop"))
        image.loopDevice = mount->source;
    return image;
}

std::optional<DiskImage> AppLocation::diskImage(const fs::path& app)
{
    struct statvfs volume {};
    // Asks the file system first, so the mount table is read and parsed only for an app on a
    // read-only volume. A failed query counts as not an image.
    if (statvfs(app.c_str(), &volume) != 0 || !(volume.f_flag & ST_RDONLY))
        return std::nullopt;
    return diskImage(app, parseMountInfo(readAll("/proc/self/mountinfo")));
}

bool AppLocation::isReadOnly(const fs::path& app) { return diskImage(app).has_value(); }

std::optional<std::string> AppLocation::bundleID(const fs::path& app)
{
    std::ifstream in(app / "share" / "vu-app" / "bundle.json");
    if (!in)
        return std::nullopt;
    // With exceptions off, broken JSON gives a discarded value, which is not an object and so ends
    // in the same answer as a missing record.
    auto record = nlohmann::json::parse(in, nullptr, false);
    if (!record.is_object())
        return std::nullopt;
    auto it = record.find("identifier");
    // An empty identifier counts as none; otherwise two bundles with empty ones would pass for the
    // same app and one could replace the other.
    if (it == record.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

bool AppLocation::isRunningAt(const fs::path& app)
{
    // The kernel's exe links hold resolved paths, so this side has to be resolved as well.
    const auto executable = resolved(app / "bin" / "vu-app");
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        // Only the all-digit names in /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Kept apart from ec, which ends the loop: a process that has just ended or belongs to
        // another user is skipped, and the scan goes on.
        std::error_code readError;
        auto exe = fs::read_symlink(it->path() / "exe", readError).string();
        if (readError)
            continue;
        // Linux adds these 10 characters when a running program's file has been removed; without
        // cutting them such a process would not match its path.
        if (exe.ends_with(" (deleted)"))
            exe.resize(exe.size() - 10);
        if (exe == executable.string())
            return true;
    }
    return false;
}

std::optional<fs::path> AppLocation::runningBundle()
{
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    // Two steps up: /opt/vu-app/bin/vu-app gives /opt/vu-app.
    return exe.parent_path().parent_path();
}

// A coroutine that waits for the copy, so it takes its arguments by value: references could dangle
// by the time it resumes.
Task<std::expected<fs::path, AppMoveError>> AppLocation::move(fs::path app, fs::path folder, Operations operations)
{
    const auto destination = folder / app.filename();
    const auto own = bundleID(app);
    // The first check comes before anything is written, so a refusal here leaves the folder as it
    // was.
    if (auto checked = replaceable(destination, own, operations.isRunning); !checked)
        co_return std::unexpected(checked.error());

    BundleSwap::removeLeftovers(destination);
    const auto staging = BundleSwap::stagingName(destination);
    // "-a" keeps links, modes and times; "--" keeps a path that begins with a dash from being read
    // as an option. The staging name must be free, as cp would put the app inside an existing
    // folder.
    std::vector<std::string> arguments { "-a", "--", app.lexically_normal().string(), staging.string() };
    auto copying = operations.run(copyProgram, std::move(arguments), copyDeadline);
    auto copied = co_await std::move(copying);
    std::error_code ec;
    // No result means that cp did not start; a result may still report a bad end, which is handled
    // next. Errors of the cleanup are not reported, so the caller sees the cause.
    if (!copied) {
        fs::remove_all(staging, ec);
        co_return std::unexpected(AppMoveError::fileFailed(FileError::fromErrno(copied.error().code, copyProgram)));
    }
    if (!copied->end.succeeded()) {
        fs::remove_all(staging, ec);
        co_return std::unexpected(
            AppMoveError::copyFailed(copied->lastErrorLine.value_or("cp: " + copied->end.describe())));
    }

    // Deletes whatever is at the staging name, so after a swap the new copy has to be back there
    // before this runs.
    auto fail = [&](AppMoveError error) -> std::expected<fs::path, AppMoveError> {
        fs::remove_all(staging, ec);
        return std::unexpected(std::move(error));
    };
    // Done on the hidden copy, so the app does not appear at its destination with marks still on
    // it.
    if (auto clean = unquarantine(staging); !clean)
        co_return fail(clean.error());
    // The destination may have changed while copying.
    auto older = replaceable(destination, own, operations.isRunning);
    if (!older)
        co_return fail(older.error());
    // A true result means that something was at the destination and now has the staging name;
    // false means that the place was free.
    auto swapped = BundleSwap::exchange(staging, destination, BundleSwap::OldInUse::atIncoming);
    if (!swapped)
        co_return fail(AppMoveError::fileFailed(swapped.error()));
    if (*swapped && !*older) {
        // Something arrived at the destination between the check and the swap: put it back.
        BundleSwap::exchange(staging, destination, BundleSwap::OldInUse::atIncoming);
        // The identifier is read only now, so the error tells about the item that arrived, which
        // the earlier checks did not see.
        co_return fail(AppMoveError::otherApp(destination, bundleID(destination)));
    }
    if (*swapped) {
        // The older copy now has the hidden name; it goes to the trash only now that the new one is in place.
        if (auto trashed = operations.trash(staging); !trashed) {
            BundleSwap::exchange(staging, destination, BundleSwap::OldInUse::atIncoming);
            co_return fail(AppMoveError::fileFailed(trashed.error()));
        }
    }
    // Also reached without a swap, when the place was empty or the older copy vanished after the
    // second check; then there is nothing to trash.
    co_return destination;
}

} // namespace vu
