#pragma once
// A web page without an engine, for tests: every call is recorded, the test sets what the page reports
// (address, loading, back-forward list), fires its events, asks its questions and answers its scripts.

#include "platform/NavigationPolicy.h"
#include "platform/WebDialogs.h"
#include "platform/WebDownload.h"
#include "platform/WebDrag.h"
#include "platform/WebPage.h"

#include <deque>
#include <memory>

namespace vu {

class FakeWebPage final : public WebPage {
public:
    explicit FakeWebPage(WebPageConfiguration configuration);
    ~FakeWebPage() override;

    // --- WebPage
    const Uuid& dataStoreId() const override { return configuration_.dataStore; }
    void load(const LoadRequest& request) override { loads.push_back(request); }
    void reload() override { ++reloads; }
    void stop() override { ++stops; }
    std::optional<Url> url() const override { return url_; }
    bool isLoading() const override { return loading_; }
    std::optional<BackForwardItem> backForwardItem(int offset) const override;
    void go(const BackForwardItem& item) override { wentTo.push_back(item); }
    Task<std::expected<Json, ScriptError>> callAsyncJavaScript(std::string functionBody, Json arguments = Json::object(),
                                                              std::optional<Origin> isolatedOn = std::nullopt) override;
    void focus() override
    {
        ++focusCalls;
        focused_ = true;
    }
    bool isFocused() const override { return focused_; }
    void setNavigationDecider(std::weak_ptr<NavigationDecider> decider) override { decider_ = std::move(decider); }
    void setDialogPresenter(std::weak_ptr<DialogPresenter> presenter) override { presenter_ = std::move(presenter); }
    void setDragHandler(std::weak_ptr<WebDragHandler> handler) override { dragHandler_ = std::move(handler); }
    void setDownloadHandler(std::function<void(std::shared_ptr<WebDownload>)> handler) override
    {
        downloadHandler_ = std::move(handler);
    }

    // --- what the page was told
    const WebPageConfiguration& configuration() const { return configuration_; }
    std::vector<LoadRequest> loads;
    int reloads = 0;
    int stops = 0;
    int focusCalls = 0;
    std::vector<BackForwardItem> wentTo;

    struct ScriptCall {
        std::string body;
        Json arguments;
        std::optional<Origin> isolatedOn; // none: run in the page's world
    };
    std::vector<ScriptCall> scriptCalls;

    // --- scripts: answered from `scriptAnswers` in order, else by `answerScript`, else held until
    // answerHeldScript(); a held call is answered as cancelled when its task is cancelled.
    std::deque<std::expected<Json, ScriptError>> scriptAnswers;
    std::function<std::expected<Json, ScriptError>(const ScriptCall&)> answerScript;
    std::size_t heldScripts() const;
    // Answers the oldest held call; false when none is held.
    bool answerHeldScript(std::expected<Json, ScriptError> answer);

    // --- what the page reports; changes tell the followers as the engine would
    void setUrl(std::optional<Url> url);
    void setLoading(bool loading);
    // The back-forward list and the index of its current item (ignored when the list is empty).
    void setBackForwardList(std::vector<Url> items, std::size_t current);
    void setFocused(bool focused) { focused_ = focused; }

    // --- events and questions, as the engine would raise them
    void fire(const NavigationEvent& event) { navigations.notify(event); }
    // Posts as a script would; dropped when `handler` is not one of the configuration's handlers.
    void post(const std::string& handler, Json body, FrameInfo frame);
    Task<ActionPolicy> ask(NavigationAction action);     // allow without a decider
    Task<ResponsePolicy> ask(NavigationResponse response); // allow without a decider
    Task<void> alert(std::string message, FrameInfo frame);
    Task<bool> confirm(std::string message, FrameInfo frame);
    Task<std::optional<std::string>> prompt(std::string message, std::optional<std::string> defaultText,
                                            FrameInfo frame);
    Task<std::optional<std::vector<std::filesystem::path>>> chooseFiles(FileInputParameters parameters,
                                                                       FrameInfo frame);
    // Hands a download to the handler; without one, cancels it. Answers whether a handler took it.
    bool startDownload(const std::shared_ptr<WebDownload>& download);

    std::shared_ptr<NavigationDecider> decider() const { return decider_.lock(); }
    std::shared_ptr<DialogPresenter> presenter() const { return presenter_.lock(); }
    std::shared_ptr<WebDragHandler> dragHandler() const { return dragHandler_.lock(); }

private:
    struct Held;

    WebPageConfiguration configuration_;
    std::optional<Url> url_;
    bool loading_ = false;
    bool focused_ = false;
    std::vector<BackForwardItem> backForward_;
    std::size_t current_ = 0;
    std::weak_ptr<NavigationDecider> decider_;
    std::weak_ptr<DialogPresenter> presenter_;
    std::weak_ptr<WebDragHandler> dragHandler_;
    std::function<void(std::shared_ptr<WebDownload>)> downloadHandler_;
    std::deque<std::shared_ptr<Held>> held_;
};

} // namespace vu
