#include "page/PageScripts.h"

namespace vu {

const std::string PageScripts::dispatchScript = "if (location.origin !== origin) return;\n"
                                                "window.dispatchEvent(new CustomEvent(\"vu-host\", "
                                                "{ detail: JSON.parse(json) }));";

namespace {

ScriptError pageGone()
{
    return ScriptError { ScriptErrorKind::pageGone, "the page has gone" };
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
    return call(page_.lock(), std::move(script), std::move(arguments));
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
                                                         Json arguments)
{
    if (!page)
        co_return std::unexpected(pageGone());
    co_return co_await page->callAsyncJavaScript(std::move(script), std::move(arguments));
}

} // namespace vu
