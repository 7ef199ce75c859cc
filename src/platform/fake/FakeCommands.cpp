/*
 * Commands sit in a map by name, where a set `on` marks a toggle and an empty one a plain command;
 * choose() picks the handler by that.
 */
#include "platform/fake/FakeCommands.h"

namespace vu {

void FakeCommandGroup::add(const std::string& name, std::function<void(CommandChoice)> chosen)
{
    // Replaces an earlier command of this name whole, so it is enabled again and no longer a
    // toggle.
    commands[name] = Command { .chosen = std::move(chosen) };
}

void FakeCommandGroup::addToggle(const std::string& name, bool on, std::function<void(bool)> changed)
{
    commands[name] = Command { .changed = std::move(changed), .on = on };
}

void FakeCommandGroup::setEnabled(const std::string& name, bool enabled)
{
    if (auto it = commands.find(name); it != commands.end())
        it->second.enabled = enabled;
}

void FakeCommandGroup::setOn(const std::string& name, bool on)
{
    // A plain command is skipped, since giving it a state would turn it into a toggle. The handler
    // is not called.
    if (auto it = commands.find(name); it != commands.end() && it->second.on)
        it->second.on = on;
}

bool FakeCommandGroup::choose(const std::string& name, CommandChoice choice)
{
    auto it = commands.find(name);
    if (it == commands.end() || !it->second.enabled)
        return false;
    // Copies: the handler may replace or remove the command.
    Command command = it->second;
    if (command.on) {
        // Stored before the handler runs, so on() already answers the new state there.
        it->second.on = !*command.on;
        if (command.changed)
            command.changed(!*command.on);
    } else if (command.chosen) {
        command.chosen(choice);
    }
    return true;
}

std::optional<MenuItem> FakeAppMenu::item(const std::string& action) const
{
    if (menus.empty())
        return std::nullopt;
    for (const auto& submenu : menus.back().submenus)
        for (const auto& section : submenu.sections)
            for (const auto& item : section.items)
                if (item.action == action)
                    return item;
    return std::nullopt;
}

} // namespace vu
