/*
 * Puts a two-button question to the presenter and turns its response into a yes or no.
 */
#include "chrome/SignOutAlert.h"

#include "base/Tr.h"

namespace vu {

SignOutAlert::SignOutAlert(std::unique_ptr<AlertPresenter> window) : window_(std::move(window)) { }

void SignOutAlert::confirm(std::function<void(bool)> answer)
{
    window_->show(alert(), [answer = std::move(answer)](AlertResponse response, bool) {
        // Depends on the order of the buttons in alert(): Sign Out is second, so that response
        // alone gives true, and Cancel or another response gives false.
        answer(response == alertSecondButtonReturn);
    });
}

AppAlert SignOutAlert::alert()
{
    AppAlert alert;
    alert.messageText = tr("Sign Vu out of Kestro?");
    alert.informativeText = tr("Vu disconnects from its Kestro models, machines and remote access.");
    alert.buttons = { AlertButton { .title = tr("Cancel"), .cancels = true },
                      AlertButton { .title = tr("Sign Out"), .destructive = true } };
    return alert;
}

} // namespace vu
