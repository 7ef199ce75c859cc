/*
 * Formats a download error as text, indexing names that must keep DownloadErrorKind's order.
 */
#include "platform/WebDownload.h"

namespace vu {

std::string DownloadError::describe() const
{
    const char* names[] = { "network", "destination", "cancelled", "other" };
    return std::string(names[static_cast<int>(kind)]) + "(" + detail + ")";
}

} // namespace vu
