#pragma once
// The only two ways the app runs script in a window's page: a host-bridge message for the outbox, dispatched
// to the page as a "vu-host" event only while the page is still on the origin the message was meant for, and
// the sign-in scripts, run as they are with their arguments. The sign-in scripts carry tokens and their
// answers are trusted, so they run in the engine's isolated world and only on a main-frame document of the
// origin their "origin" argument names: a page cannot read their arguments or forge their answers by
// replacing its own builtins. Neither interprets a failure: the engine's error goes to the caller unchanged.
// Holds the page weakly; a page that has gone answers `pageGone`.

#include "base/Json.h"
#include "base/Origin.h"
#include "base/Task.h"
#include "page/BridgeOutbox.h"
#include "page/HostMessage.h"
#include "page/PageSignIn.h"
#include "platform/WebPage.h"

#include <expected>
#include <memory>
#include <string>

namespace vu {

class PageScripts final : public BridgeOutbox::Page, public PageSignIn::Evaluator {
public:
    explicit PageScripts(std::weak_ptr<WebPage> page) : page_(std::move(page)) { }

    // The dispatch script's function body; its parameters are "origin" (serialized) and "json" (the message).
    static const std::string dispatchScript;

    // Succeeds when the page ran the dispatch script, whether or not the page was still on `origin`.
    Task<std::expected<void, ScriptError>> runScript(HostMessage message, Origin origin) override;
    // The engine's completion value as JSON (null for null or undefined); `otherOrigin` without running when
    // "origin" names no origin or the page's main frame is not on it.
    Task<std::expected<Json, ScriptError>> evaluate(std::string script, Json arguments) override;

private:
    // Free of `this`: a running script keeps its page, not these scripts, alive.
    static Task<std::expected<void, ScriptError>> dispatch(std::shared_ptr<WebPage> page, Json arguments);
    static Task<std::expected<Json, ScriptError>> call(std::shared_ptr<WebPage> page, std::string script,
                                                       Json arguments, std::optional<Origin> origin);

    std::weak_ptr<WebPage> page_;
};

} // namespace vu
