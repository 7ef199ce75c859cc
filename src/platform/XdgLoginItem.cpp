#include "platform/XdgLoginItem.h"

#include "base/AppIdentity.h"
#include "base/AtomicFile.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/Uuid.h"

#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vu {

namespace {

struct FileText {
    std::optional<std::string> text; // none when there is no file
};

std::expected<FileText, FileError> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec) && !ec)
            return FileText {};
        return std::unexpected(FileError::fromErrno(err ? err : EIO, path));
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return FileText { buffer.str() };
}

// Whether the entry's main group says it must not start: the desktops' startup settings switch an entry off
// by one of these keys rather than by removing it. Read by GLib's own key-file reader, so every spelling it
// takes for a boolean ("1", "true", spaces around them, the last of two equal keys) counts as the desktop
// counts it; a file it cannot read starts nothing and is no switch of the user's.
bool switchedOff(const std::string& text)
{
    GKeyFile* keys = g_key_file_new();
    bool off = false;
    if (g_key_file_load_from_data(keys, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
        auto flag = [&](const char* key, bool absent) {
            GError* error = nullptr;
            const bool value = g_key_file_get_boolean(keys, G_KEY_FILE_DESKTOP_GROUP, key, &error);
            if (!error)
                return value;
            g_error_free(error);
            return absent;
        };
        off = flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) || !flag("X-GNOME-Autostart-enabled", true);
    }
    g_key_file_free(keys);
    return off;
}

} // namespace

XdgLoginItem::XdgLoginItem(std::filesystem::path executable, std::string name)
    : executable_(std::move(executable)), name_(std::move(name))
{
}

std::filesystem::path XdgLoginItem::executableOf(const std::filesystem::path& link)
{
    std::error_code ec;
    auto target = std::filesystem::read_symlink(link, ec).string();
    if (ec || !target.starts_with('/'))
        return {};
    constexpr std::string_view deleted = " (deleted)";
    if (target.ends_with(deleted))
        target.resize(target.size() - deleted.size());
    return target;
}

XdgLoginItem XdgLoginItem::forApp()
{
    return XdgLoginItem(executableOf("/proc/self/exe"), appIdentity().displayName);
}

std::filesystem::path XdgLoginItem::file()
{
    std::filesystem::path config;
    if (const char* dir = std::getenv("XDG_CONFIG_HOME"); dir && *dir == '/')
        config = dir;
    else
        config = homeFolder() / ".config";
    return config / "autostart" / (std::string(kAppIdentifier) + ".desktop");
}

std::string XdgLoginItem::escapedValue(std::string_view value)
{
    std::string escaped;
    escaped.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case ' ':
            // Leading spaces of a value are dropped by readers unless escaped.
            escaped += i == 0 ? "\\s" : " ";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string XdgLoginItem::quotedArgument(std::string_view argument)
{
    // Quoting first (these four are the only ones a backslash escapes inside double quotes; a percent sign
    // would start a field code anywhere), then the string escapes of the value as a whole.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapedValue(quoted);
}

std::string XdgLoginItem::contents() const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + escapedValue(name_) + "\n"
           "Exec=" + quotedArgument(executable_.string()) + " " + std::string(loginFlag) + "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> XdgLoginItem::unreadable(const std::filesystem::path& executable)
{
    const auto& text = executable.native();
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return "it is not UTF-8";
    for (const unsigned char c : text) {
        if (c == '%')
            return "it holds a percent sign";
        if (c == '\\')
            return "it holds a backslash";
        if (c < 0x20 || c == 0x7f)
            return "it holds a control character";
    }
    return std::nullopt;
}

std::expected<std::string, FileError> XdgLoginItem::writable() const
{
    if (executable_.empty())
        return std::unexpected(FileError::fromErrno(ENOENT, "/proc/self/exe"));
    if (auto why = unreadable(executable_)) {
        log::error(LogCategory::app, "background: no login item can start {}: {}", executable_.string(), *why);
        return std::unexpected(FileError::fromErrno(EINVAL, executable_));
    }
    return contents();
}

LoginItemStatus XdgLoginItem::status() const
{
    if (executable_.empty() || unreadable(executable_))
        return LoginItemStatus::notFound;
    auto read = readFile(file());
    if (!read || !read->text)
        return LoginItemStatus::notRegistered;
    if (switchedOff(*read->text))
        return LoginItemStatus::requiresApproval;
    // Another program's entry under this name, or one that starts an executable the app no longer is, does
    // not start this app: it counts as none, and installing replaces it.
    return *read->text == contents() ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

std::expected<void, FileError> XdgLoginItem::install()
{
    auto text = writable();
    if (!text)
        return std::unexpected(text.error());
    const auto path = file();
    auto read = readFile(path);
    if (read && read->text && (switchedOff(*read->text) || *read->text == *text))
        return {};
    return writeAtomically(path, *text, 0644);
}

std::expected<void, FileError> XdgLoginItem::enable()
{
    auto text = writable();
    if (!text)
        return std::unexpected(text.error());
    return writeAtomically(file(), *text, 0644);
}

std::expected<void, FileError> XdgLoginItem::remove()
{
    const auto path = file();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(FileError::fromErrno(errno, path));
    return {};
}

} // namespace vu
