#pragma once
// Removes the download-quarantine attribute from one file-system item, without following symbolic links.
// Used on the executables of a fresh runtime copy and on the app's own files when it moves itself.

#include <expected>
#include <string>
#include <string_view>

namespace vu {

class Quarantine {
public:
    Quarantine() = delete;

    // A removal that did not happen: the errno of the call that failed.
    struct Kept {
        int code = 0;

        // The system's text for the errno, taken when asked for.
        std::string reason() const;
        std::string describe() const; // e.g. "kept(EACCES)"
        friend bool operator==(const Kept&, const Kept&) = default;
    };

    // User-namespace form of the attribute that downloads carry.
    static constexpr std::string_view attributeName = "user.com.apple.quarantine";

    // Succeeds when the item carries no quarantine attribute afterwards. A symbolic link is left alone (and so
    // is its target). When the item's mode forbids the removal, the owner's write bit is added for the
    // removal and the mode put back afterwards.
    static std::expected<void, Kept> remove(const std::string& path);
};

} // namespace vu
