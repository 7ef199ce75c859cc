#pragma once
// A web page on WebKitGTK 6.0: a WebKitWebView in its data store's network session. Besides carrying the
// engine's signals over to the WebPage interface, it closes the gaps between what the engine tells and what
// the interface promises:
// - frames: script messages, dialogs and navigation actions carry no frame in WebKitGTK. A script in an
//   isolated world, present in every frame, stamps each message with its frame (main or not, and its
//   origin), raises each dialog itself with its frame stamp behind a secret mark of this page in the text, and
//   notes link clicks and form submissions with the frame they target. A dialog without the mark is from no
//   trusted frame. A click or submission note decides a navigation's target at once only when every live note
//   for that address is the main frame's and aims at it: a note of any other frame never decides for the
//   main frame. A navigation whose target frame is still unknown is let through and asked about once the
//   engine shows its frame (at the response, or at a main-frame failure); until then its main-frame events
//   are held back, and a refusal drops them, as if the navigation had been refused at once.
// - script arguments cannot be null: all but strings travel as JSON text that the script unpacks.
// - "finished" follows "load-failed": no finish is reported after a failure.
// - no request time limit: load() keeps its own timer and stops a navigation that has not finished in time.
// - a page's own window.close() asks the view to close, and the page runs on: it is reported as `closed`,
//   and the page keeps reporting what it does after that.
// - engine errors become NavigationErrorKind values.
// - drag hooks: the engine begins its drags itself; the hooks are made around it (see GtkPageDrag).
// File inputs are asked with an unknown frame and without the folder choice, which the engine does not tell.

#include "platform/NavigationPolicy.h"
#include "platform/WebDialogs.h"
#include "platform/WebDrag.h"
#include "platform/WebPage.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/GtkPageDrag.h"

#include <webkit/webkit.h>

#include <deque>
#include <memory>

namespace vu {

class GtkWebDataStore;

class GtkWebPage final : public WebPage, public std::enable_shared_from_this<GtkWebPage> {
public:
    // `related`: a live view of the same data store whose web process the page shares; null: a process of
    // its own. Either way the page has its own history, user content and bridge.
    static std::shared_ptr<GtkWebPage> make(std::shared_ptr<GtkWebDataStore> store,
                                            WebPageConfiguration configuration, WebKitWebView* related = nullptr);
    ~GtkWebPage() override;

    // The page's widget, for the GTK window code to place.
    GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
    WebKitWebView* view() const { return view_.get(); }
    // The live page a view belongs to, if any.
    static GtkWebPage* of(WebKitWebView* view);

    // --- WebPage
    const Uuid& dataStoreId() const override;
    void load(const LoadRequest& request) override;
    void reload() override;
    void stop() override;
    std::optional<Url> url() const override;
    bool isLoading() const override;
    std::optional<BackForwardItem> backForwardItem(int offset) const override;
    void go(const BackForwardItem& item) override;
    Task<std::expected<Json, ScriptError>> callAsyncJavaScript(std::string functionBody, Json arguments = Json::object(),
                                                              std::optional<Origin> isolatedOn = std::nullopt) override;
    void focus() override;
    bool isFocused() const override;
    void setNavigationDecider(std::weak_ptr<NavigationDecider> decider) override { decider_ = std::move(decider); }
    void setDialogPresenter(std::weak_ptr<DialogPresenter> presenter) override { presenter_ = std::move(presenter); }
    void setDragHandler(std::weak_ptr<WebDragHandler> handler) override { drag_->setHandler(std::move(handler)); }
    void setDownloadHandler(std::function<void(std::shared_ptr<WebDownload>)> handler) override
    {
        downloadHandler_ = std::move(handler);
    }

    // A download of this page's navigations (from the data store's session).
    void takeDownload(WebKitDownload* download);

    GtkWebPage(std::shared_ptr<GtkWebDataStore> store, WebPageConfiguration configuration,
               WebKitWebView* related); // use make()

private:
    struct Note;
    struct Allowed;

    void connectSignals();
    // Engine signals.
    static void loadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer self);
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
    static gboolean runFileChooser(WebKitWebView*, WebKitFileChooserRequest*, gpointer self);
    static void frameMessage(WebKitUserContentManager*, JSCValue*, gpointer self);
    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void closeRequested(WebKitWebView*, gpointer self);
    static void uriChanged(GObject*, GParamSpec*, gpointer self);
    static void loadingNotified(GObject*, GParamSpec*, gpointer self);
    static void backForwardChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer self);

    // Navigation questions.
    NavigationAction actionOf(WebKitNavigationAction* action, WebKitPolicyDecisionType type, bool& known);
    Task<void> answerAction(GObjectRef<WebKitPolicyDecision> decision, NavigationAction action);
    Task<void> answerResponse(GObjectRef<WebKitPolicyDecision> decision, NavigationResponse response,
                              std::optional<NavigationAction> lateAction);
    Task<void> judgeHeld(NavigationAction action);
    // The action let through for `uri` before its frame was known, now known to target `target`.
    std::optional<NavigationAction> claimDeferred(const std::string& uri, NavigationTarget target);
    void remember(NavigationAction action, std::string uri, bool deferred);

    // Main-frame events, through the hold and the failure rules.
    void report(NavigationEvent event);
    void emit(const NavigationEvent& event);
    void release(bool allowed);
    NavigationError errorOf(const GError* error) const;
    void stopTimer();

    // Dialogs.
    Task<void> presentDialog(WebKitScriptDialog* dialog, std::string message, FrameInfo frame,
                             std::shared_ptr<bool> inHandler);
    Task<void> presentFileChooser(GObjectRef<WebKitFileChooserRequest> request);

    std::shared_ptr<GtkWebDataStore> store_;
    WebPageConfiguration configuration_;
    // Known to the frame script and to this page only: marks the dialogs the frame script raised.
    std::string dialogMark_;
    GObjectRef<WebKitUserContentManager> content_;
    GObjectRef<WebKitWebView> view_;
    // Goes before the view it hooks into.
    std::unique_ptr<GtkPageDrag> drag_;
    std::weak_ptr<NavigationDecider> decider_;
    std::weak_ptr<DialogPresenter> presenter_;
    std::function<void(std::shared_ptr<WebDownload>)> downloadHandler_;

    std::deque<std::shared_ptr<Note>> notes_;
    std::deque<Allowed> allowed_;
    std::deque<std::string> ownLoads_;

    // The main-frame navigation under way.
    struct Navigation {
        bool held = false;          // its target may be unknown: events wait for the verdict
        bool judging = false;       // the verdict is being asked
        std::vector<NavigationEvent> waiting;
        bool dropping = false;      // refused late: the engine's remaining events are swallowed
        bool failed = false;        // a failure was reported: the engine's finish is swallowed
    } navigation_;
    bool timedOut_ = false;
    TaskHandle timer_;
};

} // namespace vu
