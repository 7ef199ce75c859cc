#include "shell/installation/UpdateArchive.h"

#include "shell/installation/AppLocation.h"

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace vu {

namespace fs = std::filesystem;

namespace {

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

// The entry's name as a relative path inside the tree ("./a/b" and "a/b/" read "a/b"); none when it is
// absolute, empty or has a ".." part.
std::optional<fs::path> inside(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    fs::path relative;
    for (const auto& part : fs::path(name)) {
        if (part == "..")
            return std::nullopt;
        if (part.empty() || part == ".")
            continue;
        relative /= part;
    }
    if (relative.empty())
        return fs::path(".");
    return relative;
}

// Whether a symbolic link at `entry` pointing to `target` resolves inside the tree. Entries are never
// written through links, so every link sits in a real folder and the climb from there is what counts.
bool linkStaysInside(const fs::path& entry, std::string_view target)
{
    if (target.empty() || target.front() == '/')
        return false;
    int depth = 0;
    for (const auto& part : entry.parent_path())
        if (!part.empty() && part != ".")
            ++depth;
    // ".." only at the start: after a name, the name could itself be a link, and a lexical reading of the
    // ".." after it would then be wrong.
    bool climbing = true;
    for (const auto& part : fs::path(target)) {
        if (part == "..") {
            if (!climbing || --depth < 0)
                return false;
        } else if (!part.empty() && part != ".") {
            climbing = false;
        }
    }
    return true;
}

// Whether a name holds a control character (a line feed, a tab, DEL…), which no name of the app's tree has
// and which would reach the log as it stands.
bool hasControl(std::string_view name)
{
    return std::ranges::any_of(name, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// A name as the log may quote it: control characters written as "\xNN".
std::string printable(std::string_view name)
{
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            constexpr char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

// Whether `relative` names a symbolic link in the tree at `root`.
bool isALink(const fs::path& root, const fs::path& relative)
{
    struct stat info {};
    return lstat((root / relative).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string errorOf(struct archive* a)
{
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

std::expected<void, std::string> extract(std::string_view bytes, const fs::path& destination, std::uint64_t mostBytes)
{
    Reader reader(archive_read_new(), archive_read_free);
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_filter_all(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return std::unexpected("the archive cannot be read: " + errorOf(reader.get()));

    Writer writer(archive_write_disk_new(), archive_write_free);
    // No owners from the archive; refuse writing through links and ".."; the tree has no absolute names
    // left once prefixed, which are checked above.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                     | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    archive_write_disk_set_standard_lookup(writer.get());

    bool any = false;
    std::uint64_t total = 0;
    const auto tooLarge = [mostBytes] {
        return "the archive unpacks to more than " + std::to_string(mostBytes) + " bytes";
    };
    while (true) {
        struct archive_entry* entry = nullptr;
        const int read = archive_read_next_header(reader.get(), &entry);
        if (read == ARCHIVE_EOF)
            break;
        if (read != ARCHIVE_OK)
            return std::unexpected("the archive cannot be read: " + errorOf(reader.get()));
        const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        const char* hardlink = archive_entry_hardlink(entry);
        const char* symlink = archive_entry_symlink(entry);
        if (hasControl(name))
            return std::unexpected("the entry \"" + printable(name) + "\" has a control character in its name");
        if ((hardlink && hasControl(hardlink)) || (symlink && hasControl(symlink)))
            return std::unexpected("the link \"" + name + "\" has a control character in its target");
        const auto path = inside(name);
        if (!path)
            return std::unexpected("the entry \"" + name + "\" leaves the tree");
        // A sparse entry declares a size it holds no data for: a few bytes of archive would become a file of
        // any size on disk.
        if (archive_entry_sparse_count(entry) > 0)
            return std::unexpected("the entry \"" + name + "\" is a sparse file");
        const auto type = archive_entry_filetype(entry);
        // A hard link names an entry before it (and reads with no type of its own).
        if (hardlink) {
            const auto target = inside(hardlink);
            if (!target || *target == ".")
                return std::unexpected("the link \"" + name + "\" points out of the tree");
            // A symbolic link was judged where it stands; a hard link to it would stand it elsewhere, where
            // the same target may lead out of the tree.
            if (isALink(destination, *target))
                return std::unexpected("the link \"" + name + "\" is a hard link to a symbolic link");
            archive_entry_set_hardlink(entry, (destination / *target).c_str());
        } else if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            return std::unexpected("the entry \"" + name + "\" is no file, folder or link");
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(*path, target))
                return std::unexpected("the link \"" + name + "\" points out of the tree");
        }
        archive_entry_set_pathname(entry, (destination / *path).lexically_normal().c_str());
        // Nobody but the owner writes to the app's tree, and nothing in it runs with another's rights.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        const auto declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (declared < 0 || static_cast<std::uint64_t>(declared) > mostBytes - total)
            return std::unexpected(tooLarge());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return std::unexpected("the entry \"" + name + "\" cannot be written: " + errorOf(writer.get()));
        if (archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int status;
            std::uint64_t written = 0;
            while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                // The data follows on without holes, and the whole tree stays within its bound.
                if (offset < 0 || static_cast<std::uint64_t>(offset) != written)
                    return std::unexpected("the entry \"" + name + "\" is a sparse file");
                if (size > mostBytes - total)
                    return std::unexpected(tooLarge());
                written += size;
                total += size;
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return std::unexpected("the entry \"" + name + "\" cannot be written: " + errorOf(writer.get()));
            }
            if (status != ARCHIVE_EOF)
                return std::unexpected("the archive cannot be read: " + errorOf(reader.get()));
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return std::unexpected("the entry \"" + name + "\" cannot be written: " + errorOf(writer.get()));
        any = true;
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return std::unexpected("the tree cannot be finished: " + errorOf(writer.get()));
    if (!any)
        return std::unexpected("the archive is empty");
    return {};
}

} // namespace

std::expected<void, std::string> UpdateArchive::unpack(std::string_view archive, const fs::path& destination,
                                                       std::uint64_t mostBytes)
{
    std::error_code ec;
    // Resolved, so that the refusal to write through links never meets one in the destination's own path.
    const auto root = fs::canonical(destination.parent_path(), ec) / destination.filename();
    if (ec)
        return std::unexpected("the staging folder's parent " + destination.parent_path().string()
                               + " cannot be resolved: " + ec.message());
    if (!fs::create_directory(root, ec) || ec)
        return std::unexpected("the staging folder " + root.string() + " cannot be made: "
                               + (ec ? ec.message() : "it exists"));
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                        | fs::perms::others_read | fs::perms::others_exec, ec);
    auto done = extract(archive, root, mostBytes);
    if (!done)
        fs::remove_all(root, ec);
    return done;
}

std::expected<void, std::string> UpdateArchive::checkBundle(const fs::path& tree, const std::string& identifier,
                                                            const std::string& version)
{
    const auto executable = tree / "bin" / "vu-app";
    struct stat info {};
    if (lstat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR))
        return std::unexpected("the update has no executable bin/vu-app");
    if (AppLocation::bundleID(tree) != identifier)
        return std::unexpected("the update is not this app (its bundle record names another identifier)");
    std::ifstream in(tree / "share" / "vu-app" / "bundle.json");
    auto record = nlohmann::json::parse(in, nullptr, false);
    auto it = record.is_object() ? record.find("version") : record.end();
    if (!record.is_object() || it == record.end() || !it->is_string() || it->get<std::string>() != version)
        return std::unexpected("the update's bundle record does not name version " + version);
    return {};
}

} // namespace vu
