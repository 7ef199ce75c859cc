#pragma once
// Which frame of a page something came from: the main frame or an embedded one, and the security origin of
// its document. Script messages, dialogs and navigation questions carry one.

#include <optional>
#include <string>
#include <string_view>

namespace vu {

// A document's security origin as the engine reports it: lower-case scheme, decoded host, and the port, 0 when
// the address gave none (the scheme's default).
struct SecurityOrigin {
    std::string scheme;
    std::string host;
    int port = 0;

    // Reads a serialized origin ("https://example.com:8443"); none for "null" (an opaque origin) or anything
    // that is not scheme, host and optional port.
    static std::optional<SecurityOrigin> parse(std::string_view serialized);

    std::string describe() const; // e.g. "http://127.0.0.1:8080", port left out when 0
    friend bool operator==(const SecurityOrigin&, const SecurityOrigin&) = default;
};

struct FrameInfo {
    bool isMainFrame = false;
    // None for an opaque origin, or when the engine could not say.
    std::optional<SecurityOrigin> origin;

    static FrameInfo main(std::optional<SecurityOrigin> origin) { return { true, std::move(origin) }; }
    static FrameInfo embedded(std::optional<SecurityOrigin> origin) { return { false, std::move(origin) }; }

    std::string describe() const; // e.g. "main(http://127.0.0.1:8080)", "embedded(none)"
    friend bool operator==(const FrameInfo&, const FrameInfo&) = default;
};

} // namespace vu
