/*
 * Plays a web page's engine: the test's setters change the reported state and notify followers,
 * while questions go to whichever decider or presenter is still alive, with a default answer
 * otherwise. Script calls are the involved part. Each is recorded, then answered at once if the
 * test has prepared an answer, or else parked on a latch in a list until answered or cancelled.
 */
#include "platform/fake/FakeWebPage.h"

#include "base/Latch.h"

#include <algorithm>

namespace vu {

// One parked script call. The list and the waiting coroutine share it, so it outlasts its removal
// from either side.
struct FakeWebPage::Held {
    Latch<std::expected<Json, ScriptError>> answer;
};

FakeWebPage::FakeWebPage(WebPageConfiguration configuration) : configuration_(std::move(configuration)) { }

FakeWebPage::~FakeWebPage()
{
    for (auto& held : held_)
        held->answer.set(std::unexpected(ScriptError { ScriptErrorKind::pageGone, "page closed" }));
}

std::optional<BackForwardItem> FakeWebPage::backForwardItem(int offset) const
{
    if (backForward_.empty())
        return std::nullopt;
    // Signed arithmetic lets a step before the start show as negative instead of wrapping. With
    // four items and current 2, offset -1 gives index 1, while offset 2 gives 4 and so none.
    const auto index = static_cast<long>(current_) + offset;
    if (index < 0 || index >= static_cast<long>(backForward_.size()))
        return std::nullopt;
    return backForward_[static_cast<std::size_t>(index)];
}

Task<std::expected<Json, ScriptError>> FakeWebPage::callAsyncJavaScript(std::string functionBody, Json arguments,
                                                                        std::optional<Origin> isolatedOn)
{
    // Recorded before an answer is looked for, so a call that stays held is visible to the test
    // too.
    scriptCalls.push_back({ std::move(functionBody), std::move(arguments), std::move(isolatedOn) });
    // A copy, because answerScript may cause further calls, and growth of scriptCalls would
    // invalidate a reference into it.
    const auto call = scriptCalls.back();
    if (!scriptAnswers.empty()) {
        auto answer = std::move(scriptAnswers.front());
        scriptAnswers.pop_front();
        co_return answer;
    }
    if (answerScript)
        co_return answerScript(call);
    auto held = std::make_shared<Held>();
    held_.push_back(held);
    auto answer = co_await held->answer.value();
    // The waiter removes its own entry, found by pointer, once it resumes. Until then an answered
    // call can still be in the list, which is why heldScripts and answerHeldScript check isSet
    // instead of relying on the list's size.
    held_.erase(std::remove(held_.begin(), held_.end(), held), held_.end());
    // An empty result means the wait ended without an answer being set.
    if (!answer)
        co_return std::unexpected(ScriptError { ScriptErrorKind::cancelled, "cancelled" });
    co_return std::move(*answer);
}

std::size_t FakeWebPage::heldScripts() const
{
    return static_cast<std::size_t>(std::count_if(held_.begin(), held_.end(),
                                                   [](const auto& h) { return !h->answer.isSet(); }));
}

bool FakeWebPage::answerHeldScript(std::expected<Json, ScriptError> answer)
{
    for (auto& held : held_) {
        if (!held->answer.isSet()) {
            auto keep = held; // the waiter may drop it from the list while it resumes
            keep->answer.set(std::move(answer));
            // Leaves the loop at once, since the list may have changed during set and the
            // iteration could not go on.
            return true;
        }
    }
    return false;
}

void FakeWebPage::setUrl(std::optional<Url> url)
{
    if (url == url_)
        return;
    url_ = std::move(url);
    addressChanged.notify();
}

void FakeWebPage::setLoading(bool loading)
{
    if (loading == loading_)
        return;
    // Stored before notifying, so a follower that calls isLoading sees the new value.
    loading_ = loading;
    loadingChanged.notify(loading);
}

void FakeWebPage::setBackForwardList(std::vector<Url> items, std::size_t current)
{
    // Taken as a copy before the list is cleared, for the comparison at the end.
    const auto before = backForwardItem(0);
    backForward_.clear();
    for (auto& url : items)
        backForward_.push_back({ std::move(url), std::make_shared<int>(0) });
    // Clamped to the last item: three items with current 7 give 2. The empty case is handled apart
    // because size() - 1 would wrap around.
    current_ = std::min(current, backForward_.empty() ? 0 : backForward_.size() - 1);
    const auto after = backForwardItem(0);
    // Only the addresses are compared, as every item was just rebuilt with a new token. Moving
    // from "/a" to "/b" notifies; a new list whose current item is still "/a" does not. An item
    // appearing or disappearing counts as a change. The page's own url_ is left as it was.
    if ((before ? std::optional(before->url) : std::nullopt) != (after ? std::optional(after->url) : std::nullopt))
        addressChanged.notify();
}

void FakeWebPage::post(const std::string& handler, Json body, FrameInfo frame)
{
    const auto& names = configuration_.scriptMessageHandlers;
    if (std::find(names.begin(), names.end(), handler) == names.end())
        return;
    scriptMessages.notify(ScriptMessage { handler, std::move(body), std::move(frame) });
}

Task<ActionPolicy> FakeWebPage::ask(NavigationAction action)
{
    // The locked pointer stays in the coroutine across the await, so the decider cannot go away
    // while it is deciding. The dialog calls below do the same with the presenter.
    if (auto decider = decider_.lock())
        co_return co_await decider->decidePolicy(action);
    co_return ActionPolicy::allow;
}

Task<ResponsePolicy> FakeWebPage::ask(NavigationResponse response)
{
    if (auto decider = decider_.lock())
        co_return co_await decider->decidePolicy(response);
    co_return ResponsePolicy::allow;
}

Task<void> FakeWebPage::alert(std::string message, FrameInfo frame)
{
    if (auto presenter = presenter_.lock())
        co_await presenter->alert(std::move(message), std::move(frame));
}

Task<bool> FakeWebPage::confirm(std::string message, FrameInfo frame)
{
    if (auto presenter = presenter_.lock())
        co_return co_await presenter->confirm(std::move(message), std::move(frame));
    co_return false;
}

Task<std::optional<std::string>> FakeWebPage::prompt(std::string message, std::optional<std::string> defaultText,
                                                     FrameInfo frame)
{
    if (auto presenter = presenter_.lock())
        co_return co_await presenter->prompt(std::move(message), std::move(defaultText), std::move(frame));
    co_return std::nullopt;
}

Task<std::optional<std::vector<std::filesystem::path>>> FakeWebPage::chooseFiles(FileInputParameters parameters,
                                                                                FrameInfo frame)
{
    if (auto presenter = presenter_.lock())
        co_return co_await presenter->chooseFiles(parameters, std::move(frame));
    co_return std::nullopt;
}

bool FakeWebPage::startDownload(const std::shared_ptr<WebDownload>& download)
{
    if (!downloadHandler_) {
        // Cancelling marks the download as ended, so it is not left waiting for a handler.
        download->cancel();
        return false;
    }
    downloadHandler_(download);
    return true;
}

} // namespace vu
