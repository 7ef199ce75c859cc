/*
 * Ties two commands in an app-wide command group to an updater. Their handlers call straight into
 * the updater, and a follower registered with it refreshes which of them are enabled. The menu
 * section is built separately, from the download state at the moment it is asked for.
 */
#include "shell/installation/UpdateCommands.h"

#include "base/Tr.h"

namespace vu {

std::optional<MenuSection> UpdateCommands::section(const Updater* updater)
{
    if (!updater)
        return std::nullopt;
    return MenuSection { {
        // Disabled while a download runs, and saying so.
        MenuItem { updater->isDownloading() ? tr("Downloading Update…") : tr("Check for Updates…"),
                   std::string("app.") + checkName },
        MenuItem { tr("Restart to Update"), std::string("app.") + restartName, true },
    } };
}

std::unique_ptr<UpdateCommands> UpdateCommands::make(std::shared_ptr<Updater> updater, CommandGroup& app)
{
    if (!updater)
        return nullptr;
    return std::make_unique<UpdateCommands>(std::move(updater), app);
}

UpdateCommands::UpdateCommands(std::shared_ptr<Updater> updater, CommandGroup& app)
    : updater_(std::move(updater))
    , app_(app)
{
    // The group and the updater both outlive these handlers: the destructor removes them.
    Updater* target = updater_.get();
    app_.add(checkName, [target](CommandChoice) { target->checkForUpdates(); });
    app_.add(restartName, [target](CommandChoice) { target->restartToUpdate(); });
    // The commands are added first because refresh() addresses them by name; the direct call sets
    // their starting state without waiting for a report.
    follower_ = updater_->follow([this] { refresh(); });
    refresh();
}

UpdateCommands::~UpdateCommands()
{
    // Unfollowed first, so that no report reaches refresh() once the commands are gone.
    updater_->unfollow(follower_);
    app_.remove(checkName);
    app_.remove(restartName);
}

void UpdateCommands::refresh()
{
    app_.setEnabled(checkName, updater_->canCheckForUpdates());
    app_.setEnabled(restartName, updater_->state() == UpdateState::ready);
}

} // namespace vu
