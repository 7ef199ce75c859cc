/*
 * Answers the engine's two questions about a page, whether a navigation may go ahead and what
 * becomes of a response, from the state last given to setAllowed() and two callbacks. Each
 * decidePolicy() calls the matching decide() and wraps the finished policy in a task. An action
 * passes the tests that hold in every state first, then those of the sign-in or the server state;
 * with neither state set it is cancelled. vuOrigin() has a value in the server state alone, so a
 * download action is cancelled in the others.
 */
#include "page/PageNavigationPolicy.h"

#include "base/Log.h"
#include "base/Origin.h"
#include "base/PageRoute.h"
#include "base/Strings.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vu {

namespace {

// The schemes a clicked link may take out of the app.
constexpr std::array<std::string_view, 3> openedOutside = { "http", "https", "mailto" };
// Always allowed in the main frame while the server's page is shown (about:blank and the like).
constexpr std::string_view aboutScheme = "about";

// The policy is taken by value, so the task holds a finished decision and no reference to the
// action or response behind it.
Task<ActionPolicy> answered(ActionPolicy policy) { co_return policy; }
Task<ResponsePolicy> answered(ResponsePolicy policy) { co_return policy; }

std::optional<Origin> originOf(const SecurityOrigin& origin)
{
    return Origin::of(origin.scheme, origin.host, origin.port);
}

} // namespace

// The two callbacks start out answering false because they are called without a test for
// emptiness; what the setters pass must be callable too. An empty `open` is allowed, since
// outside() tests it.
PageNavigation::PageNavigation(Open open)
    : takesDownloads_([] { return false; })
    , open_(std::move(open))
    , losesTheVu_([](const Url&) { return false; })
{
}

Task<ActionPolicy> PageNavigation::decidePolicy(const NavigationAction& action) { return answered(decide(action)); }

Task<ResponsePolicy> PageNavigation::decidePolicy(const NavigationResponse& response)
{
    return answered(decide(response));
}

ActionPolicy PageNavigation::decide(const NavigationAction& action)
{
    if (!action.url) {
        log::error(LogCategory::window, "navigation: cancelled, no address the app can read ({})", action.describe());
        return ActionPolicy::cancel;
    }
    const Url& address = *action.url;
    // Tested before the frame target, so a download in an embedded frame still has to pass
    // download()'s origin check.
    if (action.shouldPerformDownload)
        return download(action.sourceFrame);
    if (action.target == NavigationTarget::embeddedFrame)
        return ActionPolicy::allow;
    // Precedes the state rules and so overrides them: even an address on the server's own origin
    // is cancelled here.
    if (action.target == NavigationTarget::mainFrame && losesTheVu_(address))
        return ActionPolicy::cancel;

    const bool newWindow = action.target == NavigationTarget::newWindow;
    if (auto* signIn = allowed_.as<Navigations::SignInDocument>()) {
        // During sign-in a link for a new window is dropped without going through outside(), so a
        // click opens nothing on the desktop.
        if (newWindow || !PageRoute::sameOrigin(address, signIn->origin))
            return ActionPolicy::cancel;
        return PageRoute::isSignInDocument(address, signIn->origin) ? ActionPolicy::allow : ActionPolicy::cancel;
    }
    if (auto* vu = allowed_.as<Navigations::Vu>()) {
        // No new window opens inside the app, not even for an address on the server's origin.
        if (newWindow)
            return outside(action);
        if (PageRoute::sameOrigin(address, vu->origin))
            return PageRoute::isSignInDocument(address, vu->origin) ? ActionPolicy::cancel : ActionPolicy::allow;
        return address.scheme() == aboutScheme ? ActionPolicy::allow : outside(action);
    }
    return ActionPolicy::cancel;
}

ActionPolicy PageNavigation::outside(const NavigationAction& action)
{
    const auto& scheme = action.url->scheme();
    // Only the user's own click leaves: a page that clicks links from its scripts, even while it handles a
    // real click, would otherwise start the desktop's browser or mail program once for every link.
    if (action.type == NavigationType::linkActivated && action.isUserGesture && action.isUserInput
        && std::find(openedOutside.begin(), openedOutside.end(), scheme) != openedOutside.end() && open_)
        open_(*action.url);
    return ActionPolicy::cancel;
}

ActionPolicy PageNavigation::download(const std::optional<FrameInfo>& frame)
{
    const auto origin = vuOrigin();
    if (!origin || !frame)
        return ActionPolicy::cancel;
    const auto frameOrigin = frame->origin ? originOf(*frame->origin) : std::nullopt;
    // What counts is the origin of the frame that asked, not the file's address, which is not
    // passed in.
    if (frameOrigin != Origin::of(*origin))
        return ActionPolicy::cancel;
    return takesDownloads_() ? ActionPolicy::download : ActionPolicy::cancel;
}

ResponsePolicy PageNavigation::decide(const NavigationResponse& response)
{
    if (isFile(response) && response.url) {
        // Here the response's own address is compared. A file from elsewhere is allowed like
        // ordinary content and never reaches takesDownloads_.
        if (!PageRoute::sameOrigin(*response.url, vuOrigin()))
            return ResponsePolicy::allow;
        return takesDownloads_() ? ResponsePolicy::download : ResponsePolicy::cancel;
    }
    return ResponsePolicy::allow;
}

std::optional<Url> PageNavigation::vuOrigin() const
{
    if (auto* vu = allowed_.as<Navigations::Vu>())
        return vu->origin;
    return std::nullopt;
}

bool PageNavigation::isFile(const NavigationResponse& response)
{
    if (!response.canShowMimeType)
        return true;
    if (!response.httpStatus)
        return false;
    const auto disposition = response.header("Content-Disposition");
    if (!disposition)
        return false;
    // The first non-empty part decides and the parameters are ignored: "Attachment;
    // filename=a.txt" gives "attachment", so it is a file, while "inline; filename=a.txt" is not.
    for (auto part : split(*disposition, ';'))
        if (!part.empty())
            return lowercased(trimmed(part)) == "attachment";
    return false;
}

} // namespace vu
