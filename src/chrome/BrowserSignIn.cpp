/*
 * Runs one browser sign-in from request to outcome. run() awaits the address and hands the result
 * to finish(), which either opens it or logs the error and shows an alert; an address that no
 * program takes ends in a log line and an alert too. Opening and showing go through the two
 * function members, which app() binds to the desktop's opener and alerts.
 */
#include "chrome/BrowserSignIn.h"

#include "base/Log.h"
#include "base/Tr.h"

namespace vu {

BrowserSignIn BrowserSignIn::app(UrlOpener& opener, AppAlerts& alerts)
{
    return BrowserSignIn {
        .open = [&opener](const Url& url, UrlOpener::Opened opened) { opener.open(url, std::move(opened)); },
        // A failure the user must see before going on: modal to the window in front.
        .show = [&alerts](AppAlert alert) {
            alert.modal = true;
            alerts.show(std::move(alert), [](AppAlertAnswer) { });
        },
    };
}

void BrowserSignIn::operator()(KestroSignIn signIn) const { spawn(run(*this, std::move(signIn))); }

Task<void> BrowserSignIn::start(KestroSignIn signIn) const { return run(*this, std::move(signIn)); }

// Static, with both arguments by value, so the coroutine's frame owns them. A member coroutine
// would keep only a pointer to the object, which the caller may drop while the address is awaited.
Task<void> BrowserSignIn::run(BrowserSignIn self, KestroSignIn signIn)
{
    auto address = co_await signIn.start();
    self.finish(address);
}

void BrowserSignIn::finish(const std::expected<Url, KestroSignIn::Error>& address) const
{
    if (address) {
        // Copies show instead of capturing this, because the answer may come after this object is
        // gone.
        open(*address, [show = show](bool taken) {
            if (taken)
                return;
            log::error(LogCategory::kestro, "Kestro: no program opened the sign-in address");
            show(notOpenedAlert());
        });
        return;
    }
    // The error's description names its case only: the address, a secret, never reaches the log.
    log::error(LogCategory::kestro, "Kestro: no sign-in in the browser: {}", address.error().describe());
    show(alert(address.error()));
}

AppAlert BrowserSignIn::alert(const KestroSignIn::Error& error)
{
    AppAlert alert;
    alert.messageText = tr("Couldn't Sign In to Kestro");
    alert.informativeText = words(error);
    return alert;
}

AppAlert BrowserSignIn::notOpenedAlert()
{
    AppAlert alert;
    alert.messageText = tr("Couldn't Sign In to Kestro");
    alert.informativeText = tr("No web browser opened the sign-in page. Choose a default web browser, then try again.");
    return alert;
}

std::string BrowserSignIn::words(const KestroSignIn::Error& error)
{
    // Only three cases of a channel error have words of their own. Any other channel error, and
    // any error of another kind, falls through to the last sentence.
    if (const auto* channel = error.as<CommandChannelError>()) {
        if (channel->is<CommandChannelError::Starting>())
            return tr("Vu is starting. Try again in a moment.");
        if (channel->is<CommandChannelError::NoVu>() || channel->is<CommandChannelError::Silent>())
            return tr("Vu isn't running. Start it, then try again.");
    }
    return tr("This Vu can't sign in to Kestro in the browser. Update it, then try again.");
}

} // namespace vu
