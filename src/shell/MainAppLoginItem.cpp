/*
 * Switches the app's login entry on or off through a shared LoginItem. Paths that find or leave
 * the entry enabled set relaunchOff_, a successful removal clears it, and a failed call is logged
 * and leaves the flag as it was.
 */
#include "shell/MainAppLoginItem.h"

#include "base/Log.h"
#include "platform/XdgLoginItem.h"

namespace vu {

MainAppLoginItem::MainAppLoginItem(std::shared_ptr<LoginItem> item) : item_(std::move(item)) { }

std::shared_ptr<MainAppLoginItem> MainAppLoginItem::forApp()
{
    return std::make_shared<MainAppLoginItem>(std::make_shared<XdgLoginItem>(XdgLoginItem::forApp()));
}

void MainAppLoginItem::set(bool registered)
{
    if (registered) {
        // An entry already enabled is not installed again, yet the flag is still set below.
        if (status() != LoginItemStatus::enabled) {
            if (auto done = item_->install(); !done) {
                log::error(LogCategory::app, "background: the login item was not {}: {}", "registered",
                           done.error().describe());
                return;
            }
        }
        turnRelaunchOff();
        return;
    }
    if (auto done = item_->remove(); !done) {
        log::error(LogCategory::app, "background: the login item was not {}: {}", "unregistered",
                   done.error().describe());
        return;
    }
    relaunchOff_ = false;
}

void MainAppLoginItem::enable()
{
    // Unlike set(true), this does not check the status first.
    if (auto done = item_->enable(); !done) {
        log::error(LogCategory::app, "background: the login item was not {}: {}", "enabled",
                   done.error().describe());
        return;
    }
    turnRelaunchOff();
}

void MainAppLoginItem::launched()
{
    // The flag starts false in each process, so an entry enabled earlier is picked up here.
    if (status() == LoginItemStatus::enabled)
        turnRelaunchOff();
}

void MainAppLoginItem::turnRelaunchOff() { relaunchOff_ = true; }

} // namespace vu
