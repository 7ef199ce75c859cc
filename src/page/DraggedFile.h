#pragma once
// One file that the page offers for dragging out of the window.

#include <string>

namespace vu {

struct DraggedFile {
    std::string file; // the page's own identifier of the file: 1 to 64 Unicode scalars, no NUL
    std::string name; // the name to give the file on disk (PageMessage::isFileName holds)
    friend bool operator==(const DraggedFile&, const DraggedFile&) = default;
};

} // namespace vu
