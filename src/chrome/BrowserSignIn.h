#pragma once
// Starts a Kestro sign-in in the user's web browser: asks the local server that holds the account for a
// sign-in address and opens it. When the server gives none, or no program on the desktop takes the address,
// the failure is logged and explained in an alert. It keeps no state: each call runs a sign-in of its own.
// Main thread only.

#include "base/Task.h"
#include "base/Url.h"
#include "platform/AppAlerts.h"
#include "platform/UrlOpener.h"
#include "directory/KestroCommands.h"

#include <expected>
#include <functional>
#include <string>

namespace vu {

struct BrowserSignIn {
    // Opens the sign-in address and reports whether a program took it.
    std::function<void(const Url&, UrlOpener::Opened)> open;
    // Shows the failure alert; its answer is not awaited.
    std::function<void(AppAlert)> show;

    // The app's: the address goes to the desktop's browser, the alert to a window of its own. Both must
    // outlive every sign-in started.
    static BrowserSignIn app(UrlOpener& opener, AppAlerts& alerts);

    // Starts start(signIn) on the main thread and returns at once.
    void operator()(KestroSignIn signIn) const;
    Task<void> start(KestroSignIn signIn) const;
    // What start() does with the server's answer: open the address, or log and show why there is none.
    void finish(const std::expected<Url, KestroSignIn::Error>& address) const;

    static AppAlert alert(const KestroSignIn::Error& error);
    // When no program took the address.
    static AppAlert notOpenedAlert();
    static std::string words(const KestroSignIn::Error& error);

private:
    static Task<void> run(BrowserSignIn self, KestroSignIn signIn);
};

} // namespace vu
