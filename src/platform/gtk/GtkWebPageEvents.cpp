// GtkWebPage's navigation events: the view's load and state signals, held back until a verdict, and its errors.
#include "platform/gtk/GtkWebPage.h"
#include "platform/gtk/GtkWebPageInternal.h"

#include <libsoup/soup.h>

#include <algorithm>

namespace vu {

namespace {

using gtkwebpage::kNoteLife;
using gtkwebpage::now;

} // namespace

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

} // namespace vu
