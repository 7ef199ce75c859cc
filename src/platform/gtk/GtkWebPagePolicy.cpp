// GtkWebPage's navigation decisions: what each action is, and the decider's answers to actions and responses.
#include "platform/gtk/GtkWebPage.h"
#include "platform/gtk/GtkWebPageInternal.h"

#include <libsoup/soup.h>

#include <algorithm>

namespace vu {

namespace {

using gtkwebpage::keepFew;
using gtkwebpage::kNoteLife;
using gtkwebpage::now;

// Only linkActivated and formSubmitted make actionOf() look at the notes, so a resubmitted form, a
// reload or a history move passes through without taking any.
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

} // namespace

// Newest entries sit at the back, and claimDeferred() relies on that order. keepFew() drops from
// the front, so a 33rd entry pushes out the oldest. A `deferred` entry younger than kNoteLife also
// makes loadChanged() hold the events of the next load that starts.
void GtkWebPage::remember(NavigationAction action, std::string uri, bool deferred)
{
    allowed_.push_back(Allowed { std::move(action), std::move(uri), deferred, now() });
    keepFew(allowed_);
}

// Searches from newest to oldest, and the first entry with exactly this address settles the
// matter. With A deferred, B deferred, A not deferred, in that order, a claim for A gives nothing,
// because the newest A needs no late question. A claimed entry is removed, so one deferred action
// is asked about once.
std::optional<NavigationAction> GtkWebPage::claimDeferred(const std::string& uri, NavigationTarget target)
{
    for (auto it = allowed_.rbegin(); it != allowed_.rend(); ++it) {
        if (it->uri != uri)
            continue;
        if (!it->deferred)
            return std::nullopt;
        auto action = it->action;
        action.target = target;
        // A reverse iterator's base() points one past its element, hence the std::next: with three
        // entries and `it` on index 2, it.base() is index 3 and std::next(it).base() is index 2.
        // The action is copied out first because the erase destroys it.
        allowed_.erase(std::next(it).base());
        return action;
    }
    return std::nullopt;
}

// Calling this has effects: it drops stale notes, takes the matching ones and uses up an entry of
// ownLoads_, so it must run once per decision. `known` reports whether made.target is settled;
// while it is false, the caller must defer the question and not trust the target.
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
    // Stale notes of both kinds go before the matching, so an old click on the same address cannot
    // take part in the comparison below.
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
        // The match needs the same kind and the identical address text. The shared pointers in
        // `found` keep the notes alive once they have left notes_.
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
            // The source frame can be settled while the target is not: a lone main-frame note
            // aiming at "embedded" fills sourceFrame but leaves `known` false. If a main-frame
            // note and an embedded one share the address, neither the source nor the download wish
            // is taken from them.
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
    // The engine's word on a new window overrides a target taken from the notes. This branch also
    // comes before the ownLoads_ lookup, so a new window for the same address does not use up the
    // entry of the app's own load.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        made.target = NavigationTarget::newWindow;
        known = true;
    } else if (auto own = std::find(ownLoads_.begin(), ownLoads_.end(), address); own != ownLoads_.end()) {
        // The app's own load, reload or history move: always the main frame.
        made.target = NavigationTarget::mainFrame;
        known = true;
        // One entry stands for one navigation. If an address is listed twice, the second entry
        // stays for the next navigation to it.
        ownLoads_.erase(own);
    }
    return made;
}

gboolean GtkWebPage::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data)
{
    auto* self = static_cast<GtkWebPage*>(data);
    // The coroutines below may answer long after this signal has returned, so they need a
    // reference of their own. Returning TRUE tells the engine that the decision is dealt with
    // here, now or later.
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
        // A response without HTTP headers keeps the default httpStatus and an empty header list.
        if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
            made.httpStatus = static_cast<int>(webkit_uri_response_get_status_code(response));
            // The callback runs before this call returns, so handing it the address of the local
            // `made` is fine. It is called per header value, so two Set-Cookie lines become two
            // entries.
            soup_message_headers_foreach(
                headers,
                [](const char* name, const char* value, gpointer into) {
                    static_cast<NavigationResponse*>(into)->headers.emplace_back(name, value);
                },
                &made);
        }
        std::optional<NavigationAction> late;
        // Claims go by the request's address, not the response's, because the request's address is
        // what remember() stored.
        const std::string asked = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
        if (!made.isMainFrame) {
            // An embedded frame's response leaves navigation_ alone: the held events belong to the
            // main frame and wait for its own response or failure.
            late = self->claimDeferred(asked, NavigationTarget::embeddedFrame);
        } else if (self->navigation_.held && !self->navigation_.judging) {
            late = self->claimDeferred(asked, NavigationTarget::mainFrame);
            // `judging` must be set before the coroutine is spawned. Without it, a commit arriving
            // during the question would release the held events, and a failure would look for a
            // verdict of its own. When nothing is claimed there is no late question left, so the
            // events go out now.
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
    // With nobody to ask, the action is remembered as not deferred, so a decider set before the
    // response arrives is not asked about it late.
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
    // The deferred mark lets the response, or a main-frame failure, find this action again and put
    // the question with its real target.
    self->remember(std::move(action), uri, true);
    return TRUE;
}

// The page may be destroyed while the decider thinks, so members are used after the wait only
// through `self`. The decision has to be answered on each path, including the one where the page
// is gone, or the engine would keep waiting for it.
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
        // Recorded as not deferred: being the newest entry for its address, it stops
        // claimDeferred() from reaching an older deferred one and asking again at the response.
        self->remember(action, request ? webkit_uri_request_get_uri(request) : "", false);
        webkit_policy_decision_use(decision.get());
        break;
    }
    case ActionPolicy::download:
        webkit_policy_decision_download(decision.get());
        break;
    }
}

// Asks up to two questions in order: first the late action, if there is one, then the response
// itself. A late cancel or download settles the decision, and the response is not asked about.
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
        // This comes before the decision is answered. On a refusal, `dropping` is then already set
        // when the engine reports the load it gave up; otherwise the waiting `started` goes out
        // ahead of what the engine reports next. A download verdict counts as allowed here.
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
    // Locked afresh, because the decider may have gone during the late question; without one the
    // response is allowed.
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

} // namespace vu
