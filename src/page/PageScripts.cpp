/*
 * Runs script in a page that is held weakly. runScript() and evaluate() lock the page and hand it,
 * with all the run needs, to a static coroutine whose parameters own them across the wait.
 * dispatch() leaves the origin test to its script, while call() passes the origin to the engine.
 */
#include "page/PageScripts.h"

#include "base/Url.h"

namespace vu {

// The message comes in as a string argument and is parsed in the page, so its text never becomes
// part of the script source.
const std::string PageScripts::dispatchScript = "if (location.origin !== origin) return;\n"
                                                "window.dispatchEvent(new CustomEvent(\"vu-host\", "
                                                "{ detail: JSON.parse(json) }));";

namespace {

ScriptError pageGone()
{
    return ScriptError { ScriptErrorKind::pageGone, "the page has gone" };
}

// The origin a serialized origin argument names, only when it is one in canonical form.
std::optional<Origin> namedOrigin(const Json& arguments)
{
    const auto found = arguments.find("origin");
    if (found == arguments.end() || !found->is_string())
        return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    auto url = Url::parse(text);
    auto origin = url ? Origin::of(*url) : std::nullopt;
    // The text must survive the round trip unchanged: an address with a path parses, yet its
    // origin serializes without the path and is turned away.
    if (!origin || origin->serialized() != text)
        return std::nullopt;
    return origin;
}

} // namespace

Task<std::expected<void, ScriptError>> PageScripts::runScript(HostMessage message, Origin origin)
{
    Json arguments = Json::object();
    arguments["origin"] = origin.serialized();
    arguments["json"] = message.json();
    return dispatch(page_.lock(), std::move(arguments));
}

Task<std::expected<Json, ScriptError>> PageScripts::evaluate(std::string script, Json arguments)
{
    // Read before the arguments are moved away below. Arguments that are not an object name no
    // origin.
    auto origin = arguments.is_object() ? namedOrigin(arguments) : std::nullopt;
    return call(page_.lock(), std::move(script), std::move(arguments), std::move(origin));
}

Task<std::expected<void, ScriptError>> PageScripts::dispatch(std::shared_ptr<WebPage> page, Json arguments)
{
    if (!page)
        co_return std::unexpected(pageGone());
    auto ran = co_await page->callAsyncJavaScript(dispatchScript, std::move(arguments));
    if (!ran)
        co_return std::unexpected(std::move(ran.error()));
    co_return std::expected<void, ScriptError> {};
}

Task<std::expected<Json, ScriptError>> PageScripts::call(std::shared_ptr<WebPage> page, std::string script,
                                                         Json arguments, std::optional<Origin> origin)
{
    if (!page)
        co_return std::unexpected(pageGone());
    if (!origin)
        co_return std::unexpected(ScriptError { ScriptErrorKind::otherOrigin, "no origin to run on" });
    co_return co_await page->callAsyncJavaScript(std::move(script), std::move(arguments), std::move(origin));
}

} // namespace vu
