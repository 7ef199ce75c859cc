#pragma once
// The navigation decider of a window's page. It keeps the main frame on what the window state allows (the
// sign-in document while signing in, the server's own origin afterwards, nothing in between), lets embedded
// frames go where they like, hands clicked links that leave the server to the desktop, and turns file
// responses from the server into downloads when the app can take them.
//
// It decides on what the platform's questions carry. Two of those facts are the engine's best knowledge
// rather than certain: the frame a navigation targets is sometimes known only late (the question then comes
// when the frame shows, and is answered the same way), and a script-driven navigation has no source frame.
// A download asked for by a frame that cannot be named is therefore never taken.

#include "base/Url.h"
#include "page/Navigations.h"
#include "platform/NavigationPolicy.h"

#include <functional>
#include <optional>

namespace vu {

class PageNavigation final : public NavigationDecider {
public:
    // Opens an address outside the app (the page host passes the desktop's URL opener).
    using Open = std::function<void(const Url&)>;

    explicit PageNavigation(Open open);

    const Navigations& allowed() const { return allowed_; }
    void setAllowed(Navigations allowed) { allowed_ = std::move(allowed); }
    // Whether the app takes the download about to start; answering true prepares it to. Asked only once a
    // download from the server's origin is otherwise allowed.
    void setTakesDownloads(std::function<bool()> takesDownloads) { takesDownloads_ = std::move(takesDownloads); }
    // Whether a main-frame navigation to the address would lose the server's page.
    void setLosesTheVu(std::function<bool(const Url&)> losesTheVu) { losesTheVu_ = std::move(losesTheVu); }

    // Both decide when asked, not when awaited.
    Task<ActionPolicy> decidePolicy(const NavigationAction& action) override;
    Task<ResponsePolicy> decidePolicy(const NavigationResponse& response) override;

private:
    ActionPolicy decide(const NavigationAction& action);
    ResponsePolicy decide(const NavigationResponse& response);
    // Leaves the app: a web or mail link the user clicked goes to the desktop; the page itself never moves.
    ActionPolicy outside(const NavigationAction& action);
    ActionPolicy download(const std::optional<FrameInfo>& frame);
    std::optional<Url> vuOrigin() const;
    static bool isFile(const NavigationResponse& response);

    Navigations allowed_ = Navigations::none();
    std::function<bool()> takesDownloads_;
    Open open_;
    std::function<bool(const Url&)> losesTheVu_;
};

} // namespace vu
