/*
 * Names the parts of a navigation question and its answers, and looks up a response's header
 * fields. The action's description builds on those names and on the source frame's own
 * description. The policy names stand apart from it, since an action does not hold its answer.
 */
#include "platform/NavigationPolicy.h"

#include "base/Strings.h"

namespace vu {

std::string_view name(NavigationType type)
{
    switch (type) {
    case NavigationType::linkActivated:
        return "linkActivated";
    case NavigationType::formSubmitted:
        return "formSubmitted";
    case NavigationType::backForward:
        return "backForward";
    case NavigationType::reload:
        return "reload";
    case NavigationType::formResubmitted:
        return "formResubmitted";
    case NavigationType::other:
        return "other";
    }
    return "other";
}

std::string_view name(NavigationTarget target)
{
    switch (target) {
    case NavigationTarget::mainFrame:
        return "mainFrame";
    case NavigationTarget::embeddedFrame:
        return "embeddedFrame";
    case NavigationTarget::newWindow:
        return "newWindow";
    }
    return "mainFrame";
}

std::string_view name(ActionPolicy policy)
{
    switch (policy) {
    case ActionPolicy::cancel:
        return "cancel";
    case ActionPolicy::allow:
        return "allow";
    case ActionPolicy::download:
        return "download";
    }
    // A value outside the enumerators is named as the refusing answer, not as one that lets the
    // navigation through.
    return "cancel";
}

std::string_view name(ResponsePolicy policy)
{
    switch (policy) {
    case ResponsePolicy::cancel:
        return "cancel";
    case ResponsePolicy::allow:
        return "allow";
    case ResponsePolicy::download:
        return "download";
    }
    return "cancel";
}

std::string NavigationAction::describe() const
{
    std::string text = std::string(name(target)) + ", " + std::string(name(type));
    text += ", from " + (sourceFrame ? sourceFrame->describe() : std::string("unknown"));
    if (shouldPerformDownload)
        text += ", download";
    if (isUserGesture)
        text += ", gesture";
    if (isUserInput)
        text += ", input";
    if (isRedirect)
        text += ", redirect";
    return text;
}

std::optional<std::string> NavigationResponse::header(std::string_view wanted) const
{
    // The wanted name is lowered once, each field's name as it is compared; the stored headers
    // keep their spelling, and the value is returned unchanged.
    const auto key = lowercased(wanted);
    for (const auto& [field, value] : headers)
        if (lowercased(field) == key)
            return value;
    return std::nullopt;
}

} // namespace vu
