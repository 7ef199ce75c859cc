#include "platform/gtk/GtkWebPage.h"

#include "base/Clock.h"
#include "base/Strings.h"
#include "platform/gtk/GtkAsync.h"
#include "platform/gtk/GtkPageScripts.h"
#include "platform/gtk/GtkWebDataStore.h"
#include "platform/gtk/GtkWebDownload.h"
#include "platform/gtk/GtkWebEngine.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <regex>
#include <stdexcept>

namespace vu {

namespace {

constexpr const char* kPageKey = "vu-page";
// A note is matched only by the engine call it announces, which follows at once; older ones are stale.
constexpr auto kNoteLife = std::chrono::seconds(5);
constexpr std::size_t kKept = 32;

Instant now()
{
    return Clock::continuous().now();
}

NavigationType navigationType(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return NavigationType::linkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return NavigationType::formSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return NavigationType::backForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return NavigationType::reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return NavigationType::formResubmitted;
    default:
        return NavigationType::other;
    }
}

FrameInfo frameOf(const Json& frame)
{
    FrameInfo info;
    if (!frame.is_object())
        return info;
    info.isMainFrame = frame.value("main", false);
    if (auto origin = frame.find("origin"); origin != frame.end() && origin->is_string())
        info.origin = SecurityOrigin::parse(origin->get<std::string>());
    return info;
}

template<class T>
void keepFew(std::deque<T>& items)
{
    while (items.size() > kKept)
        items.pop_front();
}

bool isIdentifier(const std::string& name)
{
    static const std::regex identifier("[A-Za-z_$][A-Za-z0-9_$]*");
    return std::regex_match(name, identifier) && !startsWith(name, "__vu");
}

} // namespace

struct GtkWebPage::Note {
    std::string kind; // "link" or "form"
    std::string text; // the address
    std::string target; // "main", "embedded", "new" or "unknown"
    bool download = false;
    bool trusted = false; // a link clicked by the user's own input, not by a script
    FrameInfo frame;
    Instant at;
};

struct GtkWebPage::Allowed {
    NavigationAction action;
    std::string uri;
    bool deferred; // let through before its target frame was known
    Instant at;
};

std::shared_ptr<GtkWebPage> GtkWebPage::make(std::shared_ptr<GtkWebDataStore> store,
                                             WebPageConfiguration configuration, WebKitWebView* related)
{
    return std::make_shared<GtkWebPage>(std::move(store), std::move(configuration), related);
}

GtkWebPage::GtkWebPage(std::shared_ptr<GtkWebDataStore> store, WebPageConfiguration configuration,
                       WebKitWebView* related)
    : store_(std::move(store))
    , configuration_(std::move(configuration))
    , dialogMark_("vu-dialog:" + Uuid::random().text() + Uuid::random().text() + ":")
    , content_(GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new()))
{
    webkit_user_content_manager_register_script_message_handler(content_.get(), gtkpage::kFrameHandler,
                                                                gtkpage::kFrameWorld);
    const auto pageScript = gtkpage::pageWorldScript(configuration_.scriptMessageHandlers);
    WebKitUserScript* page = webkit_user_script_new(pageScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    const auto frameScript = gtkpage::frameWorldScript(dialogMark_);
    WebKitUserScript* frame = webkit_user_script_new_for_world(
        frameScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        gtkpage::kFrameWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), frame);
    webkit_user_content_manager_add_script(content_.get(), page);
    webkit_user_script_unref(frame);
    webkit_user_script_unref(page);

    // Settled before the view is made: a page that shares a web process takes them with it.
    auto settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), configuration_.inspectable);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    if (GtkWebEngine::pagesDrawWithoutGl())
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A related view brings its network session (the same store's) and its web process along.
    view_ = GObjectRef<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
        related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content_.get(),
                               "settings", settings.get(), nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", store_->session(), "user-content-manager",
                               content_.get(), "settings", settings.get(), nullptr)));
    g_object_set_data(G_OBJECT(view_.get()), kPageKey, this);
    drag_ = std::make_unique<GtkPageDrag>(*this, view_.get(), content_.get());
    connectSignals();
}

GtkWebPage::~GtkWebPage()
{
    stopTimer();
    g_object_set_data(G_OBJECT(view_.get()), kPageKey, nullptr);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_.get()), this);
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    webkit_user_content_manager_unregister_script_message_handler(content_.get(), gtkpage::kFrameHandler,
                                                                  gtkpage::kFrameWorld);
}

GtkWebPage* GtkWebPage::of(WebKitWebView* view)
{
    return view ? static_cast<GtkWebPage*>(g_object_get_data(G_OBJECT(view), kPageKey)) : nullptr;
}

void GtkWebPage::connectSignals()
{
    auto* view = view_.get();
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(loadFailed), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(scriptDialog), this);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(runFileChooser), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(webProcessTerminated), this);
    g_signal_connect(view, "close", G_CALLBACK(closeRequested), this);
    g_signal_connect(view, "notify::uri", G_CALLBACK(uriChanged), this);
    g_signal_connect(view, "notify::is-loading", G_CALLBACK(loadingNotified), this);
    g_signal_connect(webkit_web_view_get_back_forward_list(view), "changed", G_CALLBACK(backForwardChanged), this);
    const std::string message = std::string("script-message-received::") + gtkpage::kFrameHandler;
    g_signal_connect(content_.get(), message.c_str(), G_CALLBACK(frameMessage), this);
}

// --- WebPage -------------------------------------------------------------------------------------------------

const Uuid& GtkWebPage::dataStoreId() const
{
    return configuration_.dataStore;
}

void GtkWebPage::load(const LoadRequest& request)
{
    stopTimer();
    timedOut_ = false;
    ownLoads_.push_back(request.url.string());
    keepFew(ownLoads_);
    webkit_web_view_load_uri(view_.get(), request.url.string().c_str());
    if (!request.timeout)
        return;
    auto sleeper = [](std::weak_ptr<GtkWebPage> weak, std::chrono::milliseconds limit) -> Task<void> {
        if (!co_await Clock::continuous().sleepFor(limit))
            co_return;
        if (auto self = weak.lock()) {
            // Stopping makes the engine report a cancelled load, which is then told as timed out.
            self->timedOut_ = true;
            webkit_web_view_stop_loading(self->view());
        }
    };
    timer_ = spawn(sleeper(weak_from_this(), *request.timeout));
}

void GtkWebPage::reload()
{
    if (const char* uri = webkit_web_view_get_uri(view_.get())) {
        ownLoads_.push_back(uri);
        keepFew(ownLoads_);
    }
    webkit_web_view_reload(view_.get());
}

void GtkWebPage::stop()
{
    webkit_web_view_stop_loading(view_.get());
}

std::optional<Url> GtkWebPage::url() const
{
    const char* uri = webkit_web_view_get_uri(view_.get());
    return uri ? Url::parse(uri) : std::nullopt;
}

bool GtkWebPage::isLoading() const
{
    return webkit_web_view_is_loading(view_.get());
}

std::optional<BackForwardItem> GtkWebPage::backForwardItem(int offset) const
{
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_.get());
    WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, offset);
    if (!item)
        return std::nullopt;
    const char* uri = webkit_back_forward_list_item_get_uri(item);
    auto url = uri ? Url::parse(uri) : std::nullopt;
    if (!url)
        return std::nullopt;
    std::shared_ptr<const void> handle(g_object_ref(item), [](const void* p) { g_object_unref(const_cast<void*>(p)); });
    return BackForwardItem { std::move(*url), std::move(handle) };
}

void GtkWebPage::go(const BackForwardItem& item)
{
    auto* entry = WEBKIT_BACK_FORWARD_LIST_ITEM(const_cast<void*>(item.handle.get()));
    if (!entry)
        return;
    ownLoads_.push_back(item.url.string());
    keepFew(ownLoads_);
    webkit_web_view_go_to_back_forward_list_item(view_.get(), entry);
}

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
        const std::string slot = "__vu" + std::to_string(passed.size());
        names += (names.empty() ? "" : ", ") + name;
        values += values.empty() ? "" : ", ";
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
        wrapped = "if (window !== window.top || globalThis.origin !== __vuOrigin) return "
            + compactJson(Json(gtkpage::kOtherOrigin)) + ";\n";
    }
    wrapped += "const __vuResult = await (async function (" + names + ") {\n" + functionBody + "\n})(" + values
        + ");\n"
          "const __vuText = JSON.stringify(__vuResult === undefined ? null : __vuResult);\n"
          "return __vuText === undefined ? \"null\" : __vuText;";
    const char* world = isolatedOn ? gtkpage::kScriptWorld : nullptr;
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
            return parseJson(answer).value_or(Json(nullptr));
        };
    auto running = awaitAsync<Answer>(std::move(start), std::move(finish));
    auto answer = co_await std::move(running);
    if (!answer)
        co_return std::unexpected(ScriptError { ScriptErrorKind::cancelled, "the awaiting task was cancelled" });
    co_return std::move(*answer);
}

void GtkWebPage::focus()
{
    gtk_widget_grab_focus(widget());
}

bool GtkWebPage::isFocused() const
{
    return gtk_widget_has_focus(widget());
}

void GtkWebPage::takeDownload(WebKitDownload* download)
{
    if (!downloadHandler_) {
        webkit_download_cancel(download);
        return;
    }
    downloadHandler_(GtkWebDownload::make(download));
}

// --- navigation events ---------------------------------------------------------------------------------------

void GtkWebPage::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<GtkWebPage*>(data);
    switch (event) {
    case WEBKIT_LOAD_STARTED: {
        self->navigation_ = Navigation {};
        // The view's address still names the old page here, so which action this is shows only at its
        // response or failure; while a navigation of unknown frame is about, its events wait until then.
        const Instant cutoff = now() - kNoteLife;
        self->navigation_.held = std::any_of(self->allowed_.begin(), self->allowed_.end(),
                                             [&](const Allowed& a) { return a.deferred && a.at >= cutoff; });
        self->report(NavigationEvent::started());
        break;
    }
    case WEBKIT_LOAD_REDIRECTED:
        self->report(NavigationEvent::redirected());
        break;
    case WEBKIT_LOAD_COMMITTED:
        // The time limit holds until the load finishes: a server may send its headers and then stall.
        self->report(NavigationEvent::committed());
        break;
    case WEBKIT_LOAD_FINISHED:
        self->stopTimer();
        self->report(NavigationEvent::finished());
        break;
    }
}

gboolean GtkWebPage::loadFailed(WebKitWebView*, WebKitLoadEvent event, char* uri, GError* error, gpointer data)
{
    auto* self = static_cast<GtkWebPage*>(data);
    self->stopTimer();
    const bool provisional = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
    auto failure = NavigationEvent::failed(provisional, self->errorOf(error));
    self->timedOut_ = false;
    auto& navigation = self->navigation_;
    if (navigation.held && !navigation.judging) {
        // The engine reports failures of the main frame only: the navigation's frame is known now.
        navigation.waiting.push_back(failure);
        if (auto late = self->claimDeferred(uri ? uri : "", NavigationTarget::mainFrame)) {
            navigation.judging = true;
            spawn(self->judgeHeld(std::move(*late)));
        } else {
            self->release(true);
        }
    } else {
        self->report(failure);
    }
    return TRUE; // the app shows its own cover, never the engine's error page
}

void GtkWebPage::report(NavigationEvent event)
{
    if (navigation_.dropping)
        return;
    if (navigation_.held) {
        const bool committed = event.is<NavigationEvent::Committed>();
        navigation_.waiting.push_back(std::move(event));
        // A document that commits without a response to ask about (about:blank, say) is let through.
        if (committed && !navigation_.judging)
            release(true);
        return;
    }
    emit(event);
}

void GtkWebPage::emit(const NavigationEvent& event)
{
    if (event.is<NavigationEvent::Failed>())
        navigation_.failed = true;
    if (event.is<NavigationEvent::Finished>() && navigation_.failed)
        return;
    navigations.notify(event);
}

void GtkWebPage::release(bool allowed)
{
    auto waiting = std::move(navigation_.waiting);
    navigation_.waiting.clear();
    navigation_.held = false;
    navigation_.judging = false;
    if (!allowed) {
        navigation_.dropping = true;
        return;
    }
    for (const auto& event : waiting)
        emit(event);
}

Task<void> GtkWebPage::judgeHeld(NavigationAction action)
{
    auto weak = weak_from_this();
    auto decider = decider_.lock();
    const auto policy = decider ? co_await decider->decidePolicy(action) : ActionPolicy::allow;
    auto self = weak.lock();
    if (!self)
        co_return;
    self->release(policy != ActionPolicy::cancel);
}

NavigationError GtkWebPage::errorOf(const GError* error) const
{
    NavigationError made { NavigationErrorKind::other, error->message ? error->message : "" };
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        made.kind = timedOut_ ? NavigationErrorKind::timedOut : NavigationErrorKind::cancelled;
    } else if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            made.kind = NavigationErrorKind::cannotConnect;
            break;
        case G_IO_ERROR_HOST_NOT_FOUND:
            made.kind = NavigationErrorKind::hostNotFound;
            break;
        case G_IO_ERROR_TIMED_OUT:
            made.kind = NavigationErrorKind::timedOut;
            break;
        case G_IO_ERROR_CONNECTION_CLOSED: // also G_IO_ERROR_BROKEN_PIPE
        case G_IO_ERROR_PARTIAL_INPUT:
            made.kind = NavigationErrorKind::connectionLost;
            break;
        default:
            break;
        }
    } else if (error->domain == G_RESOLVER_ERROR) {
        made.kind = NavigationErrorKind::hostNotFound;
    } else if (error->domain == SOUP_SESSION_ERROR) {
        if (error->code == SOUP_SESSION_ERROR_PARSING || error->code == SOUP_SESSION_ERROR_ENCODING)
            made.kind = NavigationErrorKind::connectionLost;
    }
    return made;
}

void GtkWebPage::stopTimer()
{
    timer_.cancel();
    timer_ = {};
}

void GtkWebPage::webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
{
    auto* self = static_cast<GtkWebPage*>(data);
    self->stopTimer();
    self->navigation_ = Navigation {};
    self->navigations.notify(NavigationEvent::crashed());
}

void GtkWebPage::closeRequested(WebKitWebView*, gpointer data)
{
    static_cast<GtkWebPage*>(data)->navigations.notify(NavigationEvent::closed());
}

void GtkWebPage::uriChanged(GObject*, GParamSpec*, gpointer data)
{
    static_cast<GtkWebPage*>(data)->addressChanged.notify();
}

void GtkWebPage::backForwardChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer data)
{
    static_cast<GtkWebPage*>(data)->addressChanged.notify();
}

void GtkWebPage::loadingNotified(GObject*, GParamSpec*, gpointer data)
{
    auto* self = static_cast<GtkWebPage*>(data);
    self->loadingChanged.notify(self->isLoading());
}

// --- navigation questions ------------------------------------------------------------------------------------

void GtkWebPage::remember(NavigationAction action, std::string uri, bool deferred)
{
    allowed_.push_back(Allowed { std::move(action), std::move(uri), deferred, now() });
    keepFew(allowed_);
}

std::optional<NavigationAction> GtkWebPage::claimDeferred(const std::string& uri, NavigationTarget target)
{
    for (auto it = allowed_.rbegin(); it != allowed_.rend(); ++it) {
        if (it->uri != uri)
            continue;
        if (!it->deferred)
            return std::nullopt;
        auto action = it->action;
        action.target = target;
        allowed_.erase(std::next(it).base());
        return action;
    }
    return std::nullopt;
}

NavigationAction GtkWebPage::actionOf(WebKitNavigationAction* action, WebKitPolicyDecisionType type, bool& known)
{
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const std::string address = uri ? uri : "";
    NavigationAction made;
    made.url = address.empty() ? std::nullopt : Url::parse(address);
    made.type = navigationType(webkit_navigation_action_get_navigation_type(action));
    made.isUserGesture = webkit_navigation_action_is_user_gesture(action);
    made.isRedirect = webkit_navigation_action_is_redirect(action);
    known = false;

    // What the frame script noted of the click or submission that asked for this navigation.
    const Instant cutoff = now() - kNoteLife;
    std::erase_if(notes_, [&](const auto& note) { return note->at < cutoff; });
    const char* kind = made.type == NavigationType::linkActivated ? "link"
        : made.type == NavigationType::formSubmitted                ? "form"
                                                                    : nullptr;
    if (kind) {
        // Every live note for this address is taken: only when all come from one frame is that frame the
        // source, and only when all are the main frame's and aim at it is the target decided here. A note of
        // any other frame (a frame that clicked a link and prevented it, say) leaves the target to the
        // engine's own word at the response, so that nothing an embedded frame does can steer the main one.
        std::vector<std::shared_ptr<Note>> found;
        std::erase_if(notes_, [&](const auto& n) {
            if (n->kind != kind || n->text != address)
                return false;
            found.push_back(n);
            return true;
        });
        if (!found.empty()) {
            // The notes are taken by the first navigation to their address, so a user's click counts for one
            // navigation at most, however many a script starts in its name.
            made.isUserInput = made.isUserGesture
                && std::any_of(found.begin(), found.end(), [](const auto& n) { return n->trusted; });
            const auto& first = *found.front();
            const bool oneFrame = std::all_of(found.begin(), found.end(),
                                              [&](const auto& n) { return n->frame == first.frame; });
            const bool oneAim = std::all_of(found.begin(), found.end(), [&](const auto& n) {
                return n->target == first.target && n->download == first.download;
            });
            if (oneFrame && oneAim) {
                made.sourceFrame = first.frame;
                made.shouldPerformDownload = first.download;
                if (first.frame.isMainFrame && first.target == "main") {
                    made.target = NavigationTarget::mainFrame;
                    known = true;
                }
            }
        }
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        made.target = NavigationTarget::newWindow;
        known = true;
    } else if (auto own = std::find(ownLoads_.begin(), ownLoads_.end(), address); own != ownLoads_.end()) {
        // The app's own load, reload or history move: always the main frame.
        made.target = NavigationTarget::mainFrame;
        known = true;
        ownLoads_.erase(own);
    }
    return made;
}

gboolean GtkWebPage::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data)
{
    auto* self = static_cast<GtkWebPage*>(data);
    auto held = GObjectRef<WebKitPolicyDecision>::retain(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(answer);
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
        NavigationResponse made;
        const char* uri = webkit_uri_response_get_uri(response);
        made.url = uri ? Url::parse(uri) : std::nullopt;
        made.isMainFrame = webkit_response_policy_decision_is_main_frame_main_resource(answer);
        made.canShowMimeType = webkit_response_policy_decision_is_mime_type_supported(answer);
        if (const char* mime = webkit_uri_response_get_mime_type(response))
            made.mimeType = mime;
        if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
            made.httpStatus = static_cast<int>(webkit_uri_response_get_status_code(response));
            soup_message_headers_foreach(
                headers,
                [](const char* name, const char* value, gpointer into) {
                    static_cast<NavigationResponse*>(into)->headers.emplace_back(name, value);
                },
                &made);
        }
        std::optional<NavigationAction> late;
        const std::string asked = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
        if (!made.isMainFrame) {
            late = self->claimDeferred(asked, NavigationTarget::embeddedFrame);
        } else if (self->navigation_.held && !self->navigation_.judging) {
            late = self->claimDeferred(asked, NavigationTarget::mainFrame);
            if (late)
                self->navigation_.judging = true;
            else
                self->release(true);
        }
        spawn(self->answerResponse(std::move(held), std::move(made), std::move(late)));
        return TRUE;
    }

    bool known = false;
    auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto action = self->actionOf(navigation, type, known);
    WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
    const std::string uri = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    if (self->decider_.expired()) {
        webkit_policy_decision_use(decision);
        self->remember(std::move(action), uri, false);
        return TRUE;
    }
    if (known) {
        spawn(self->answerAction(std::move(held), std::move(action)));
        return TRUE;
    }
    // The engine does not say which frame this is: let it start, and ask once the frame shows.
    webkit_policy_decision_use(decision);
    self->remember(std::move(action), uri, true);
    return TRUE;
}

Task<void> GtkWebPage::answerAction(GObjectRef<WebKitPolicyDecision> decision, NavigationAction action)
{
    auto weak = weak_from_this();
    auto decider = decider_.lock();
    const auto policy = decider ? co_await decider->decidePolicy(action) : ActionPolicy::allow;
    auto self = weak.lock();
    if (!self) {
        webkit_policy_decision_ignore(decision.get());
        co_return;
    }
    switch (policy) {
    case ActionPolicy::cancel:
        webkit_policy_decision_ignore(decision.get());
        break;
    case ActionPolicy::allow: {
        WebKitURIRequest* request = webkit_navigation_action_get_request(
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision.get())));
        self->remember(action, request ? webkit_uri_request_get_uri(request) : "", false);
        webkit_policy_decision_use(decision.get());
        break;
    }
    case ActionPolicy::download:
        webkit_policy_decision_download(decision.get());
        break;
    }
}

Task<void> GtkWebPage::answerResponse(GObjectRef<WebKitPolicyDecision> decision, NavigationResponse response,
                                      std::optional<NavigationAction> late)
{
    auto weak = weak_from_this();
    if (late) {
        auto decider = decider_.lock();
        const auto verdict = decider ? co_await decider->decidePolicy(*late) : ActionPolicy::allow;
        auto self = weak.lock();
        if (!self) {
            webkit_policy_decision_ignore(decision.get());
            co_return;
        }
        if (response.isMainFrame)
            self->release(verdict != ActionPolicy::cancel);
        if (verdict == ActionPolicy::cancel) {
            webkit_policy_decision_ignore(decision.get());
            co_return;
        }
        if (verdict == ActionPolicy::download) {
            webkit_policy_decision_download(decision.get());
            co_return;
        }
    }
    auto decider = decider_.lock();
    const auto policy = decider ? co_await decider->decidePolicy(response) : ResponsePolicy::allow;
    if (!weak.lock()) {
        webkit_policy_decision_ignore(decision.get());
        co_return;
    }
    switch (policy) {
    case ResponsePolicy::cancel:
        webkit_policy_decision_ignore(decision.get());
        break;
    case ResponsePolicy::allow:
        webkit_policy_decision_use(decision.get());
        break;
    case ResponsePolicy::download:
        webkit_policy_decision_download(decision.get());
        break;
    }
}

// --- frame script ---------------------------------------------------------------------------------------------

void GtkWebPage::frameMessage(WebKitUserContentManager*, JSCValue* value, gpointer data)
{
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
        if (std::find(names.begin(), names.end(), handler) == names.end())
            return;
        auto body = parseJson(note->value("body", std::string("null"))).value_or(Json(nullptr));
        self->scriptMessages.notify(ScriptMessage { handler, std::move(body), frame });
        return;
    }
    if (kind != "link" && kind != "form")
        return;
    auto made = std::make_shared<Note>();
    made->kind = kind;
    made->frame = frame;
    made->at = now();
    made->text = note->value("href", std::string());
    made->target = note->value("target", std::string("unknown"));
    made->download = note->value("download", false);
    const auto trusted = note->find("trusted");
    made->trusted = trusted != note->end() && trusted->is_boolean() && trusted->get<bool>();
    self->notes_.push_back(std::move(made));
    keepFew(self->notes_);
}

// --- dialogs --------------------------------------------------------------------------------------------------

gboolean GtkWebPage::scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto* self = static_cast<GtkWebPage*>(data);
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    const char* raw = webkit_script_dialog_get_message(dialog);
    std::string message = raw ? raw : "";
    // Only a dialog the frame script raised names its frame; any other is shown as from no trusted frame.
    auto frame = FrameInfo::embedded(std::nullopt);
    if (auto marked = gtkpage::readMarkedDialog(message, self->dialogMark_)) {
        frame = frameOf(parseJson(marked->frame).value_or(Json()));
        message = std::move(marked->message);
    }
    if (self->presenter_.expired()) {
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        return TRUE;
    }
    webkit_script_dialog_ref(dialog);
    auto inHandler = std::make_shared<bool>(true);
    spawn(self->presentDialog(dialog, std::move(message), std::move(frame), inHandler));
    *inHandler = false;
    return TRUE;
}

Task<void> GtkWebPage::presentDialog(WebKitScriptDialog* dialog, std::string message, FrameInfo frame,
                                     std::shared_ptr<bool> inHandler)
{
    // The presenter is held while its dialog is open; the dialog itself by the reference taken above.
    auto presenter = presenter_.lock();
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        if (presenter)
            co_await presenter->alert(message, frame);
        break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
        const bool ok = presenter ? co_await presenter->confirm(message, frame) : false;
        webkit_script_dialog_confirm_set_confirmed(dialog, ok);
        break;
    }
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        const char* preset = webkit_script_dialog_prompt_get_default_text(dialog);
        auto text = presenter ? co_await presenter->prompt(message, std::string(preset ? preset : ""), frame)
                              : std::nullopt;
        if (text)
            webkit_script_dialog_prompt_set_text(dialog, text->c_str());
        break;
    }
    default:
        break;
    }
    // An answer given while the engine's signal is still running is read on return; closing is for later ones.
    if (!*inHandler)
        webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
}

gboolean GtkWebPage::runFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data)
{
    auto* self = static_cast<GtkWebPage*>(data);
    if (self->presenter_.expired()) {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    spawn(self->presentFileChooser(GObjectRef<WebKitFileChooserRequest>::retain(request)));
    return TRUE;
}

Task<void> GtkWebPage::presentFileChooser(GObjectRef<WebKitFileChooserRequest> request)
{
    auto presenter = presenter_.lock();
    FileInputParameters parameters;
    parameters.allowsMultipleSelection = webkit_file_chooser_request_get_select_multiple(request.get());
    // The engine tells neither the frame of a file input nor whether it takes folders.
    auto chosen = presenter ? co_await presenter->chooseFiles(parameters, FrameInfo::embedded(std::nullopt))
                            : std::nullopt;
    if (!chosen || chosen->empty()) {
        webkit_file_chooser_request_cancel(request.get());
        co_return;
    }
    std::vector<std::string> paths;
    for (const auto& path : *chosen)
        paths.push_back(path.string());
    std::vector<const char*> list;
    for (const auto& path : paths)
        list.push_back(path.c_str());
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(request.get(), list.data());
}

} // namespace vu
