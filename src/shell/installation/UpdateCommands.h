#pragma once
// The update commands of the app menu, right below About: "Check for Updates…", enabled only while the
// updater can check now (it reads "Downloading Update…" while an update downloads), and "Restart to Update", shown only while a downloaded update waits. With no
// updater (no feed in the bundle record) there are neither commands nor menu items.

#include "platform/Commands.h"
#include "shell/installation/Updater.h"

#include <memory>
#include <optional>

namespace vu {

class UpdateCommands {
public:
    static constexpr const char* checkName = "check-for-updates";
    static constexpr const char* restartName = "restart-to-update";

    // The menu section for the app menu, below About; none without an updater.
    static std::optional<MenuSection> section(const Updater* updater);

    // Adds the commands to the app's group and keeps them enabled as the updater allows; none without an
    // updater. `app` must outlive the commands.
    static std::unique_ptr<UpdateCommands> make(std::shared_ptr<Updater> updater, CommandGroup& app);
    // Removes the commands.
    ~UpdateCommands();
    UpdateCommands(const UpdateCommands&) = delete;
    UpdateCommands& operator=(const UpdateCommands&) = delete;

    UpdateCommands(std::shared_ptr<Updater> updater, CommandGroup& app);

private:
    void refresh();

    std::shared_ptr<Updater> updater_;
    CommandGroup& app_;
    Uuid follower_;
};

} // namespace vu
