/*
 * Builds a gzip-compressed pax archive with libarchive, inside a buffer of fixed size. The methods
 * that add something pass through entry(), which writes the header and data at once, so the
 * archive holds its entries in the order of the calls, and the calls can be chained. Calling
 * bytes() closes the archive and takes the result, so it comes last and nothing can be added after
 * it.
 */
#pragma once
// Tar archives (gzip-compressed) made entry by entry in memory, for tests of update archives, hostile
// entries included.

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <string>
#include <vector>

namespace vu::test {

class TarMaker {
public:
    TarMaker()
    {
        archive_ = archive_write_new();
        archive_write_add_filter_gzip(archive_);
        archive_write_set_format_pax_restricted(archive_);
        // libarchive keeps these pointers and writes through them later, so buffer_ must not be
        // resized, nor used_ moved, while the archive is open.
        archive_write_open_memory(archive_, buffer_.data(), buffer_.size(), &used_);
    }
    ~TarMaker() { archive_write_free(archive_); }

    TarMaker& file(const std::string& name, const std::string& content, int mode = 0644)
    {
        return entry(name, AE_IFREG, mode, content);
    }
    TarMaker& folder(const std::string& name, int mode = 0755) { return entry(name, AE_IFDIR, mode, ""); }
    TarMaker& symlink(const std::string& name, const std::string& target)
    {
        return entry(name, AE_IFLNK, 0777, "", [&](archive_entry* e) { archive_entry_set_symlink(e, target.c_str()); });
    }
    TarMaker& hardlink(const std::string& name, const std::string& target)
    {
        // A hard link is a regular entry that names its target and carries no data, hence the size
        // of 0.
        return entry(name, AE_IFREG, 0644, "", [&](archive_entry* e) {
            archive_entry_set_hardlink(e, target.c_str());
            archive_entry_set_size(e, 0);
        });
    }
    // A sparse file of `size` bytes whose only data is `content`, at its start.
    TarMaker& sparse(const std::string& name, la_int64_t size, const std::string& content)
    {
        // The size set here replaces the content's length set by entry(). With size 1000 and
        // content "abc", the header declares 1000 bytes, the map lists one region of 3 bytes at
        // offset 0, and the rest is a hole.
        return entry(name, AE_IFREG, 0644, content, [&](archive_entry* e) {
            archive_entry_set_size(e, size);
            archive_entry_sparse_add_entry(e, 0, static_cast<la_int64_t>(content.size()));
        });
    }
    TarMaker& device(const std::string& name) { return entry(name, AE_IFCHR, 0644, ""); }
    TarMaker& fifo(const std::string& name) { return entry(name, AE_IFIFO, 0644, ""); }

    std::string bytes()
    {
        // Closing flushes what the compressor still holds, so used_ is the full length only after
        // this.
        archive_write_close(archive_);
        return std::string(buffer_.data(), used_);
    }

private:
    TarMaker& entry(const std::string& name, unsigned type, int mode, const std::string& content,
                    const std::function<void(archive_entry*)>& more = {})
    {
        auto* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, type);
        archive_entry_set_perm(e, static_cast<mode_t>(mode));
        archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
        // Runs after the defaults and before the header is written, so a caller can override any
        // field set above.
        if (more)
            more(e);
        archive_write_header(archive_, e);
        if (!content.empty())
            archive_write_data(archive_, content.data(), content.size());
        archive_entry_free(e);
        return *this;
    }

    // One MiB, 1048576 bytes, is the limit for the whole compressed archive, as the buffer does
    // not grow.
    std::vector<char> buffer_ = std::vector<char>(1 << 20);
    std::size_t used_ = 0;
    struct archive* archive_;
};

} // namespace vu::test
