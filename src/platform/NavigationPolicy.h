#pragma once
// The questions a page asks before it navigates and before it shows a response, and the decider that answers
// them. The page keeps its decider weakly; without one, every navigation and response is allowed.

#include "base/Task.h"
#include "base/Url.h"
#include "platform/FrameInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vu {

enum class NavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };
std::string_view name(NavigationType type);

// Which frame a navigation would replace: the main frame, an embedded frame, or none (a new window).
enum class NavigationTarget { mainFrame, embeddedFrame, newWindow };
std::string_view name(NavigationTarget target);

struct NavigationAction {
    std::optional<Url> url; // none when the request has no usable address
    NavigationType type = NavigationType::other;
    NavigationTarget target = NavigationTarget::mainFrame;
    // The frame that asked for the navigation; none when the engine cannot say (script-driven navigations).
    std::optional<FrameInfo> sourceFrame;
    // The page asked for a download (a link with a "download" attribute).
    bool shouldPerformDownload = false;
    // The engine's word that a user's input led here; it holds as well for every navigation a script starts
    // while it handles that input, so one click can carry hundreds.
    bool isUserGesture = false;
    // The user's own click or key started this navigation, not a script clicking in its name: at most one
    // navigation of each input is told so.
    bool isUserInput = false;
    bool isRedirect = false;

    std::string describe() const; // names the target, the type and the flags; never the address
    friend bool operator==(const NavigationAction&, const NavigationAction&) = default;
};

struct NavigationResponse {
    std::optional<Url> url;
    bool isMainFrame = true;
    // The engine can show the response's MIME type.
    bool canShowMimeType = true;
    std::optional<std::string> mimeType;
    // None for a response that is not HTTP.
    std::optional<int> httpStatus;
    // HTTP header fields in the order received; names as sent.
    std::vector<std::pair<std::string, std::string>> headers;

    // The first field of that name, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;

    friend bool operator==(const NavigationResponse&, const NavigationResponse&) = default;
};

enum class ActionPolicy { cancel, allow, download };
enum class ResponsePolicy { cancel, allow, download };
std::string_view name(ActionPolicy policy);
std::string_view name(ResponsePolicy policy);

class NavigationDecider {
public:
    virtual ~NavigationDecider() = default;
    virtual Task<ActionPolicy> decidePolicy(const NavigationAction& action) = 0;
    virtual Task<ResponsePolicy> decidePolicy(const NavigationResponse& response) = 0;
};

} // namespace vu
