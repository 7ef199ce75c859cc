#pragma once
// Commands and a menu with no desktop: records what the chrome adds, enables and shows, and lets a test
// choose a command as a user would.

#include "platform/AboutPanel.h"
#include "platform/Commands.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vu {

class FakeCommandGroup final : public CommandGroup {
public:
    struct Command {
        std::function<void(CommandChoice)> chosen;
        std::function<void(bool)> changed; // a toggle's
        std::optional<bool> on;            // a toggle's state
        bool enabled = true;
    };

    void add(const std::string& name, std::function<void(CommandChoice)> chosen) override;
    void addToggle(const std::string& name, bool on, std::function<void(bool)> changed) override;
    void remove(const std::string& name) override { commands.erase(name); }
    void setEnabled(const std::string& name, bool enabled) override;
    void setOn(const std::string& name, bool on) override;

    bool has(const std::string& name) const { return commands.contains(name); }
    // Throws for a command that was never added.
    bool enabled(const std::string& name) const { return commands.at(name).enabled; }
    std::optional<bool> on(const std::string& name) const { return commands.at(name).on; }
    // Chooses the command as the desktop would: nothing while it is disabled; a toggle flips. Answers
    // whether it ran.
    bool choose(const std::string& name, CommandChoice choice = {});

    std::map<std::string, Command> commands;
};

class FakeAppMenu final : public AppMenu {
public:
    void set(const MenuBar& menu) override { menus.push_back(menu); }
    void setShortcuts(const std::string& action, const std::vector<std::string>& keys) override { shortcuts[action] = keys; }

    // The item of the last menu set whose action is `action`; none when absent.
    std::optional<MenuItem> item(const std::string& action) const;

    std::vector<MenuBar> menus;
    std::map<std::string, std::vector<std::string>> shortcuts;
};

class FakeAboutPanel final : public AboutPanel {
public:
    void show(const AboutInfo& info) override { shown.push_back(info); }
    std::vector<AboutInfo> shown;
};

} // namespace vu
