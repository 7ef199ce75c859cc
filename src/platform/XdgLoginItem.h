#pragma once
// The login item as an XDG autostart entry: "$XDG_CONFIG_HOME/autostart/com.mollwick.vu-drem.desktop"
// (~/.config/autostart without the variable), whose Exec runs the app's executable by its absolute path with
// loginFlag. The path is always quoted by the desktop-entry rules, so no character in it can add an argument
// or a field code to the command; a path that the readers which start the entry (GLib's and systemd's
// autostart generator) would change or refuse is not written at all. Any file at that name is the app's own,
// whichever copy of the app wrote it. Written whole and atomically; plain file I/O.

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
    std::expected<void, FileError> enable() override;

    // The entry's file, from the environment at each call.
    static std::filesystem::path file();
    // The entry's exact text.
    std::string contents() const;

    // Why the readers of an entry would not start exactly this executable: a percent sign (systemd's generator
    // takes any as a field code), a backslash (escaped twice over, read back differently), a control
    // character, or bytes that are not UTF-8 (refused by GLib). None for a path they read back as written.
    static std::optional<std::string> unreadable(const std::filesystem::path& executable);

    // One argument of Exec, quoted and then escaped as a string value, e.g. /a b -> "/a b".
    static std::string quotedArgument(std::string_view argument);
    // A string value escaped for a desktop entry (backslash, newline, tab, carriage return).
    static std::string escapedValue(std::string_view value);

private:
    // The entry's contents, or the error with the reason logged when the executable cannot be written.
    std::expected<std::string, FileError> writable() const;

    std::filesystem::path executable_;
    std::string name_;
};

} // namespace vu
