#pragma once
// One web page, made by a WebEngine inside a website data store. Everything here runs on the main thread.
// The page tells its followers about navigations, address and loading changes and script messages; it asks
// its decider, dialog presenter, download handler and drag handler, each held weakly (or as a plain
// callback), and answers with the engine's default when one is missing.

#include "base/Followers.h"
#include "base/Json.h"
#include "base/Origin.h"
#include "base/Task.h"
#include "base/Url.h"
#include "base/Uuid.h"
#include "platform/FrameInfo.h"
#include "platform/NavigationEvent.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu {

class DialogPresenter;
class NavigationDecider;
class WebDownload;
class WebDragHandler;

struct WebPageConfiguration {
    Uuid dataStore;
    // Names under which the page's scripts may post: window.webkit.messageHandlers.<name>.postMessage(body).
    std::vector<std::string> scriptMessageHandlers;
    // Whether the engine's web inspector may be opened on the page.
    bool inspectable = true;
};

struct LoadRequest {
    Url url;
    // How long the navigation may take to finish before it fails as timed out; none for the engine's own limit.
    std::optional<std::chrono::milliseconds> timeout;
};

// A message a page posted to one of its script message handlers.
struct ScriptMessage {
    std::string handler;
    Json body; // the posted value as JSON; null for undefined or a value JSON cannot hold
    FrameInfo frame;
    friend bool operator==(const ScriptMessage&, const ScriptMessage&) = default;
};

enum class ScriptErrorKind {
    exception, // the script threw, or its promise was rejected
    pageGone,  // the page or its content process went away
    cancelled, // the awaiting task was cancelled
    otherOrigin, // the main frame's document is not of the origin the script was meant for: it did not run
    other,
};

struct ScriptError {
    ScriptErrorKind kind = ScriptErrorKind::other;
    std::string detail; // the engine's message

    std::string describe() const; // e.g. "exception(TypeError: x is not a function)"
    friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

// An entry of the page's back-forward list. `handle` is the backend's own token for it.
struct BackForwardItem {
    Url url;
    std::shared_ptr<const void> handle;
    friend bool operator==(const BackForwardItem& a, const BackForwardItem& b)
    {
        return a.url == b.url && a.handle == b.handle;
    }
};

class WebPage {
public:
    virtual ~WebPage() = default;

    virtual const Uuid& dataStoreId() const = 0;

    virtual void load(const LoadRequest& request) = 0;
    virtual void reload() = 0; // not from the origin: caches may answer
    virtual void stop() = 0;

    // The page's current address (the one being loaded while a navigation is provisional).
    virtual std::optional<Url> url() const = 0;
    virtual bool isLoading() const = 0;
    // The back-forward list item at `offset` from the current one: 0 current, -1 back, +1 forward.
    virtual std::optional<BackForwardItem> backForwardItem(int offset) const = 0;
    virtual void go(const BackForwardItem& item) = 0;

    // Runs `functionBody` as the body of an async JavaScript function in the main frame, with each member of
    // `arguments` (a JSON object) as a parameter of that name (null included), and answers the function's
    // completion value as JSON: null for undefined, null or a value JSON cannot hold. A name that is not a
    // JavaScript identifier fails the call (`other`) without running anything.
    // Without `isolatedOn` the script runs in the page's own world, among the page's globals. With it, the
    // script runs in the app's isolated world, which shares the frame's DOM and storage but none of the
    // page's globals (its JSON, fetch and prototypes are the engine's own), and only when the engine finds the
    // main frame's document to be of that origin; else it fails with `otherOrigin` and nothing of
    // `arguments` reaches the page. Scripts that carry a secret, or whose answer is trusted, run isolated.
    virtual Task<std::expected<Json, ScriptError>> callAsyncJavaScript(std::string functionBody,
                                                                      Json arguments = Json::object(),
                                                                      std::optional<Origin> isolatedOn = std::nullopt)
        = 0;

    virtual void focus() = 0;
    virtual bool isFocused() const = 0;

    virtual void setNavigationDecider(std::weak_ptr<NavigationDecider> decider) = 0;
    virtual void setDialogPresenter(std::weak_ptr<DialogPresenter> presenter) = 0;
    virtual void setDragHandler(std::weak_ptr<WebDragHandler> handler) = 0;
    // Receives every download the page's navigations turn into; without a handler they are cancelled.
    virtual void setDownloadHandler(std::function<void(std::shared_ptr<WebDownload>)> handler) = 0;

    // Followers, told on the main thread.
    Followers<NavigationEvent> navigations;
    Followers<ScriptMessage> scriptMessages;
    // url() or the current back-forward item changed.
    Followers<> addressChanged;
    Followers<bool> loadingChanged;
};

} // namespace vu
