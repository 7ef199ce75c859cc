#pragma once
// What the page model drives in its window: the window shows each new state, loads and reloads the web
// page, hears about the page's history, pointer answers, appearance and file drags, and answers what the
// model reads of the page. It is also where the sign-in scripts run. The window model implements it over
// the platform's web page; the page model holds it weakly and does nothing where it is missing.

#include "base/Url.h"
#include "page/Appearance.h"
#include "page/PageSignIn.h"
#include "page/PointerAnswer.h"
#include "platform/WebPage.h"
#include "window/FileDragChange.h"
#include "window/WindowState.h"

#include <optional>

namespace vu {

class PageView : public PageSignIn::Evaluator {
public:
    // The address of the page's current history item; none when there is none.
    virtual std::optional<Url> address() const = 0;
    // The web page has a URL.
    virtual bool hasAddress() const = 0;
    virtual bool isLoading() const = 0;
    // The window's safe areas have been measured.
    virtual bool isMeasured() const = 0;

    // Presents the state after an event; `changed` when it differs from the state before the event.
    virtual void show(const WindowState& state, bool changed) = 0;
    virtual void load(const LoadRequest& request) = 0;
    // Reloads the web page, not from the origin.
    virtual void reload() = 0;
    // The title-bar drag hands its pointer state to the page again.
    virtual void giveAgain() = 0;
    // The page's back and forward history may have changed.
    virtual void historyMoved() = 0;
    // The server stopped answering: the server directory is to refresh.
    virtual void vuStoppedAnswering() = 0;

    virtual void take(const PointerAnswer& answer) = 0;
    virtual void follow(Appearance appearance) = 0;
    virtual void follow(const FileDragChange& change) = 0;
};

} // namespace vu
