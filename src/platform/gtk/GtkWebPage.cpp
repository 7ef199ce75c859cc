/*
 * Drives a WebKit web view as a page: it builds the view with its scripts, settings and session,
 * connects the signals, and offers loading, history, focus and download hand-over on top. The view
 * carries a pointer back to its page, so code that is given just a view can find it. Addresses the
 * page loads itself are noted in one list, shared by load, reload and history moves, before the
 * engine is asked to go there. A load may also arm a timer that stops it at its limit.
 */
#include "platform/gtk/GtkWebPage.h"
#include "platform/gtk/GtkWebPageInternal.h"

#include "base/Clock.h"
#include "platform/gtk/GtkPageScripts.h"
#include "platform/gtk/GtkWebDataStore.h"
#include "platform/gtk/GtkWebDownload.h"
#include "platform/gtk/GtkWebEngine.h"

namespace vu {

namespace {

constexpr const char* kPageKey = "vu-page";

using gtkwebpage::keepFew;

} // namespace

// Pages need a shared_ptr owner, because load() gives its timer a weak_from_this(). A null related
// view means the page starts from the store's session instead of joining another page's web
// process.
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
    // Registered in a named script world, so scripts in the page's own world do not see this
    // handler.
    webkit_user_content_manager_register_script_message_handler(content_.get(), gtkpage::kFrameHandler,
                                                                gtkpage::kFrameWorld);
    const auto pageScript = gtkpage::pageWorldScript(configuration_.scriptMessageHandlers);
    WebKitUserScript* page = webkit_user_script_new(pageScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // The dialog mark is random for each page and goes into this script; the script for the page's
    // own world is not given it.
    const auto frameScript = gtkpage::frameWorldScript(dialogMark_);
    WebKitUserScript* frame = webkit_user_script_new_for_world(
        frameScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        gtkpage::kFrameWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), frame);
    webkit_user_content_manager_add_script(content_.get(), page);
    // The content manager holds its own references to the scripts; these were the constructor's.
    webkit_user_script_unref(frame);
    webkit_user_script_unref(page);

    // Settled before the view is made: a page that shares a web process takes them with it.
    auto settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), configuration_.inspectable);
    // Scripts can then open windows only in response to a user's action.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    if (GtkWebEngine::pagesDrawWithoutGl())
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A related view brings its network session (the same store's) and its web process along.
    view_ = GObjectRef<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
        related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content_.get(),
                               "settings", settings.get(), nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", store_->session(), "user-content-manager",
                               content_.get(), "settings", settings.get(), nullptr)));
    // The view does not own this pointer, so the destructor must reset it: the view may have other
    // owners and outlive the page.
    g_object_set_data(G_OBJECT(view_.get()), kPageKey, this);
    drag_ = std::make_unique<GtkPageDrag>(*this, view_.get(), content_.get());
    connectSignals();
}

GtkWebPage::~GtkWebPage()
{
    // Undoes everything that points back at this page: the timer, the pointer on the view, and the
    // handlers on the three objects connectSignals() used.
    stopTimer();
    g_object_set_data(G_OBJECT(view_.get()), kPageKey, nullptr);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_.get()), this);
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    webkit_user_content_manager_unregister_script_message_handler(content_.get(), gtkpage::kFrameHandler,
                                                                  gtkpage::kFrameWorld);
}

// Null for a null view, a view that no page of this class made, and a view whose page is
// destroyed.
GtkWebPage* GtkWebPage::of(WebKitWebView* view)
{
    return view ? static_cast<GtkWebPage*>(g_object_get_data(G_OBJECT(view), kPageKey)) : nullptr;
}

// A signal connected on any further object needs its own disconnect in the destructor, since these
// handlers hold a bare pointer to the page.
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
    // The handler's name is the signal's detail, so messages posted to other handlers do not
    // arrive here.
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
    // An earlier load's timer must not run on into this one: with a 10 s limit set 4 s ago, it
    // would stop the new load after 6 s. The flag is reset so that an old timeout is not held
    // against the new load.
    stopTimer();
    timedOut_ = false;
    // Noted before the engine call, so the address is already listed when the load's signals
    // arrive.
    ownLoads_.push_back(request.url.string());
    keepFew(ownLoads_);
    webkit_web_view_load_uri(view_.get(), request.url.string().c_str());
    if (!request.timeout)
        return;
    // The weak pointer and the limit are parameters, not captures: parameters are kept in the
    // coroutine's frame, while captures would die with the lambda when load() returns.
    auto sleeper = [](std::weak_ptr<GtkWebPage> weak, std::chrono::milliseconds limit) -> Task<void> {
        // A sleep that reports false ends the timer without touching the load.
        if (!co_await Clock::continuous().sleepFor(limit))
            co_return;
        // Holding the page weakly lets it be destroyed while the timer sleeps.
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
    // A view without an address has nothing to note, but the engine is still asked to reload.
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

// The offset counts from the current entry: -1 is the one before, 0 the current one, 1 the next.
// An offset beyond either end gives no value, as does an entry whose address does not parse.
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
    // The handle owns a reference to the engine's entry, released with its last copy, so the entry
    // stays valid for go() even if the list has dropped it.
    std::shared_ptr<const void> handle(g_object_ref(item), [](const void* p) { g_object_unref(const_cast<void*>(p)); });
    return BackForwardItem { std::move(*url), std::move(handle) };
}

void GtkWebPage::go(const BackForwardItem& item)
{
    // Relies on the handle being one that backForwardItem() made, since its type is erased. An
    // empty handle gives null, and nothing happens.
    auto* entry = WEBKIT_BACK_FORWARD_LIST_ITEM(const_cast<void*>(item.handle.get()));
    if (!entry)
        return;
    ownLoads_.push_back(item.url.string());
    keepFew(ownLoads_);
    webkit_web_view_go_to_back_forward_list_item(view_.get(), entry);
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
    // The handler receives the only owner of the new object; if it lets go before the download
    // ends, the destructor cancels the download.
    downloadHandler_(GtkWebDownload::make(download));
}

} // namespace vu
