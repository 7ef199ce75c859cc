/*
 * Moves one item to the trash through GIO and turns a failure into the errno value FileError is
 * built from.
 */
#include "platform/FileTrash.h"

#include <gio/gio.h>

#include <cerrno>

namespace vu {

namespace {

int errnoOf(const GError* error)
{
    // Code numbers are only unique within their domain, so another domain's number must not reach
    // the switch.
    if (error->domain != G_IO_ERROR)
        return EIO;
    switch (error->code) {
    case G_IO_ERROR_NOT_FOUND:
        return ENOENT;
    case G_IO_ERROR_PERMISSION_DENIED:
        return EACCES;
    case G_IO_ERROR_NOT_SUPPORTED:
        return ENOTSUP;
    case G_IO_ERROR_NO_SPACE:
        return ENOSPC;
    case G_IO_ERROR_READ_ONLY:
        return EROFS;
    case G_IO_ERROR_BUSY:
        return EBUSY;
    default:
        return EIO;
    }
}

} // namespace

std::expected<void, FileError> GioFileTrash::trash(const std::filesystem::path& path)
{
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (trashed)
        return {};
    // The code is read before the error is freed; on success the error stays null and is never
    // looked at.
    const int code = errnoOf(error);
    g_error_free(error);
    return std::unexpected(FileError::fromErrno(code, path));
}

} // namespace vu
