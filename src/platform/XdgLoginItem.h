#pragma once
// The login item as an XDG autostart entry: "$XDG_CONFIG_HOME/autostart/com.mollwick.vu-drem.desktop"
// (~/.config/autostart without the variable), whose Exec runs the app's executable by its absolute path with
// loginFlag. The path is always quoted by the desktop-entry rules, so no character in it can add an argument
// or a field code to the command. Written whole and atomically; plain file I/O.

#include "platform/LoginItem.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vu {

class XdgLoginItem final : public LoginItem {
public:
    // `executable` empty when the app's own executable cannot be named.
    XdgLoginItem(std::filesystem::path executable, std::string name);
    // The running executable (/proc/self/exe), named with the app's display name.
    static XdgLoginItem forApp();
    // The absolute path a link such as /proc/self/exe names; empty when it names none. A running file that
    // an update replaced reads "<path> (deleted)": the entry must start the file now at that path.
    static std::filesystem::path executableOf(const std::filesystem::path& link);

    LoginItemStatus status() const override;
    std::expected<void, FileError> install() override;
    std::expected<void, FileError> remove() override;

    // The entry's file, from the environment at each call.
    static std::filesystem::path file();
    // The entry's exact text.
    std::string contents() const;

    // One argument of Exec, quoted and then escaped as a string value, e.g. /a b -> "/a b".
    static std::string quotedArgument(std::string_view argument);
    // A string value escaped for a desktop entry (backslash, newline, tab, carriage return).
    static std::string escapedValue(std::string_view value);

private:
    std::filesystem::path executable_;
    std::string name_;
};

} // namespace vu
