// GtkWebPage's scripts: the app's calls into the page, and the messages and notes of the frame script.
#include "platform/gtk/GtkWebPage.h"
#include "platform/gtk/GtkWebPageInternal.h"

#include "base/Strings.h"
#include "platform/gtk/GtkAsync.h"
#include "platform/gtk/GtkPageScripts.h"

#include <algorithm>
#include <regex>

namespace vu {

namespace {

using gtkwebpage::frameOf;
using gtkwebpage::keepFew;
using gtkwebpage::now;

// Argument names are pasted into the script's source, so the whole name must match: "a1" passes,
// while "", "1a" and "a-b" do not. The "__vu" prefix is reserved for the wrapper's own slots and
// constants, which an argument could otherwise shadow.
bool isIdentifier(const std::string& name)
{
    static const std::regex identifier("[A-Za-z_$][A-Za-z0-9_$]*");
    return std::regex_match(name, identifier) && !startsWith(name, "__vu");
}

} // namespace

// Wraps the body in an async function whose parameters carry the argument names, and brings its
// result back as JSON text. Only names and the body become source; values travel beside it in
// numbered slots, so their content cannot alter the script.
Task<std::expected<Json, ScriptError>> GtkWebPage::callAsyncJavaScript(std::string functionBody, Json arguments,
                                                                       std::optional<Origin> isolatedOn)
{
    using Answer = std::expected<Json, ScriptError>;
    if (!arguments.is_object())
        co_return std::unexpected(ScriptError { ScriptErrorKind::other, "script arguments are not an object" });
    // WebKitGTK's arguments cannot carry null: every value but a string travels as JSON text, unpacked inside.
    // Strings go as they are, so that no page builtin has a part in reading them; the wrapper calls nothing
    // the page could have replaced before the body runs (no .call, no JSON in the page's world for strings).
    std::string names;
    std::string values;
    std::vector<std::pair<std::string, std::string>> passed;
    for (const auto& [name, value] : arguments.items()) {
        if (!isIdentifier(name))
            co_return std::unexpected(ScriptError { ScriptErrorKind::other, "an argument name is not an identifier" });
        // For {"a": "x", "n": null} the slots are __vu0 and __vu1, names becomes "a, n" and values
        // becomes "__vu0, JSON.parse(__vu1)". Names and values must grow in step, since the
        // wrapper matches them by position.
        const std::string slot = "__vu" + std::to_string(passed.size());
        names += (names.empty() ? "" : ", ") + name;
        values += values.empty() ? "" : ", ";
        // A GVariant string is UTF-8 that ends at its first NUL. The validation also stops there,
        // so "a\0b" would pass it as "a"; the separate search sends such a string the JSON way.
        if (value.is_string() && g_utf8_validate(value.get_ref<const std::string&>().c_str(), -1, nullptr)
            && value.get_ref<const std::string&>().find('\0') == std::string::npos) {
            values += slot;
            passed.emplace_back(slot, value.get<std::string>());
        } else {
            values += "JSON.parse(" + slot + ")";
            passed.emplace_back(slot, compactJson(value));
        }
    }
    std::string wrapped;
    if (isolatedOn) {
        // The engine's own answer for the document in this world: the page can change neither.
        passed.emplace_back("__vuOrigin", isolatedOn->serialized());
        // The check stands before the body, so nothing of the body runs in a document of another
        // origin. The marker is returned bare, while a body returning the same string answers with
        // it in JSON quotes, which keeps the two apart.
        wrapped = "if (window !== window.top || globalThis.origin !== __vuOrigin) return "
            + compactJson(Json(gtkpage::kOtherOrigin)) + ";\n";
    }
    // The newline before the closing brace keeps a body that ends in a line comment from
    // swallowing it. A result of undefined becomes null; one that JSON.stringify turns into
    // undefined, such as a function, becomes the text "null".
    wrapped += "const __vuResult = await (async function (" + names + ") {\n" + functionBody + "\n})(" + values
        + ");\n"
          "const __vuText = JSON.stringify(__vuResult === undefined ? null : __vuResult);\n"
          "return __vuText === undefined ? \"null\" : __vuText;";
    // A null world name means the page's own script world.
    const char* world = isolatedOn ? gtkpage::kScriptWorld : nullptr;
    // The closure holds its own reference to the view, so starting the call does not depend on
    // this page object.
    auto view = view_;
    auto start = [view, wrapped, passed, world](GCancellable* cancellable, GAsyncReadyCallback callback,
                                                gpointer data) {
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
            for (const auto& [slot, text] : passed)
                g_variant_builder_add(&builder, "{sv}", slot.c_str(), g_variant_new_string(text.c_str()));
            webkit_web_view_call_async_javascript_function(view.get(), wrapped.c_str(), -1,
                                                           g_variant_builder_end(&builder), world, nullptr,
                                                           cancellable, callback, data);
        };
    // Frees what the engine hands over, the error or the value and its text, after copying what
    // the answer needs.
    auto finish = [](GObject* source, GAsyncResult* result) -> Answer {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                   &error);
            if (error) {
                ScriptError failure { ScriptErrorKind::other, error->message };
                if (g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED))
                    failure.kind = ScriptErrorKind::exception;
                else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                    failure.kind = ScriptErrorKind::cancelled;
                g_error_free(error);
                return std::unexpected(std::move(failure));
            }
            char* text = jsc_value_to_string(value);
            const std::string answer = text ? text : "null";
            g_free(text);
            g_object_unref(value);
            if (answer == gtkpage::kOtherOrigin)
                return std::unexpected(ScriptError { ScriptErrorKind::otherOrigin, "the main frame is elsewhere" });
            // The text was made by the wrapper's JSON.stringify; text that does not parse is given
            // back as null, not as an error.
            return parseJson(answer).value_or(Json(nullptr));
        };
    auto running = awaitAsync<Answer>(std::move(start), std::move(finish));
    auto answer = co_await std::move(running);
    // Two layers of result: an empty outer one means the wait itself was cancelled, while script
    // and engine errors sit inside the Answer.
    if (!answer)
        co_return std::unexpected(ScriptError { ScriptErrorKind::cancelled, "the awaiting task was cancelled" });
    co_return std::move(*answer);
}

// --- frame script ---------------------------------------------------------------------------------------------

void GtkWebPage::frameMessage(WebKitUserContentManager*, JSCValue* value, gpointer data)
{
    // Takes both kinds of traffic from the frame script: messages are passed on at once, while
    // click and submission notes are stored until actionOf() matches them to a navigation.
    // Anything else is dropped.
    auto* self = static_cast<GtkWebPage*>(data);
    char* text = jsc_value_to_json(value, 0);
    auto note = parseJson(text ? text : "");
    g_free(text);
    if (!note || !note->is_object())
        return;
    const auto kind = note->value("kind", std::string());
    const auto frame = frameOf(note->value("frame", Json()));
    if (kind == "message") {
        const auto handler = note->value("handler", std::string());
        const auto& names = self->configuration_.scriptMessageHandlers;
        // Only handler names listed in the page's configuration are passed on; a message for
        // another name is ignored.
        if (std::find(names.begin(), names.end(), handler) == names.end())
            return;
        // The body is JSON text inside the JSON message, so it is parsed a second time. A missing
        // or unreadable body becomes null.
        auto body = parseJson(note->value("body", std::string("null"))).value_or(Json(nullptr));
        self->scriptMessages.notify(ScriptMessage { handler, std::move(body), frame });
        return;
    }
    if (kind != "link" && kind != "form")
        return;
    auto made = std::make_shared<Note>();
    made->kind = kind;
    made->frame = frame;
    // Stamped on arrival with the same clock that actionOf() uses to find stale notes.
    made->at = now();
    made->text = note->value("href", std::string());
    // A note without a target counts as "unknown", which cannot settle a navigation's target.
    made->target = note->value("target", std::string("unknown"));
    made->download = note->value("download", false);
    const auto trusted = note->find("trusted");
    // Only a real JSON true counts; a 1 or the text "true" leaves the note untrusted.
    made->trusted = trusted != note->end() && trusted->is_boolean() && trusted->get<bool>();
    self->notes_.push_back(std::move(made));
    keepFew(self->notes_);
}

} // namespace vu
