/*
 * Turns what the user's login shell prints into a name-to-value map, so that programs started
 * later see what the shell's startup files set. userShell finds the shell, read runs it with the
 * app's own filtered environment and hands its output to parse. A failed run and an unusable
 * output both end in fallback. The calls share no state.
 */
#include "runtime/LoginEnvironment.h"

#include "base/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <vector>

extern char** environ;

namespace vu {

namespace {

// The shell sets these for itself, so they describe the short-lived shell and not the user's
// setup.
constexpr std::array removedNames = { "SHLVL", "PWD", "OLDPWD", "_" };

// `-l` and `-i` make the shell read its login and interactive startup files. The printed marker
// must stay equal to LoginEnvironment::marker, or parse finds nothing. printf adds no newline, so
// the first entry starts right after the marker.
std::vector<std::string> shellArguments()
{
    return { "-l", "-i", "-c",
             "printf __VU_LOGIN_ENVIRONMENT__; /usr/bin/env -0; printf __VU_LOGIN_ENVIRONMENT__" };
}

} // namespace

std::string LoginEnvironment::shellOf(const passwd* entry)
{
    if (!entry || !entry->pw_shell || !*entry->pw_shell)
        return std::string(shellWhenNone);
    return entry->pw_shell;
}

std::string LoginEnvironment::userShell()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the 16384 bytes; ERANGE then doubles
    // the buffer until the entry fits.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // The entry's strings point into `buffer`, so shellOf has to copy the shell before this
    // function returns.
    return shellOf(found);
}

Task<LoginEnvironment::Environment> LoginEnvironment::read(std::string shell, Duration within, Clock& clock)
{
    auto environment = own(processEnvironment());
    auto arguments = shellArguments();
    // A session of its own: an interactive shell that shares the app's terminal without being its
    // foreground group stops itself (SIGTTIN) when it sets up job control, and would hang to the limit.
    auto ran = co_await ChildProcess::run(std::filesystem::path(shell), std::move(arguments),
                                          std::move(environment), std::nullopt, true, within, clock,
                                          ChildProcess::Leading::session);
    if (ran) {
        if (auto parsed = parse(ran->output))
            co_return std::move(*parsed);
    }
    co_return fallback(own(processEnvironment()), homeFolder());
}

LoginEnvironment::Environment LoginEnvironment::own(const Environment& environment)
{
    Environment kept;
    for (const auto& [name, value] : environment)
        if (!name.starts_with("XPC_") && name != "__CFBundleIdentifier")
            kept.emplace(name, value);
    return kept;
}

std::optional<LoginEnvironment::Environment> LoginEnvironment::parse(std::string_view output)
{
    const auto first = output.find(marker);
    if (first == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = output.substr(first + marker.size());

    // `env -0` ends every entry with a NUL, so the closing marker can only begin where an entry could: a
    // value that holds the marker's text ends nothing.
    Environment parsed;
    // Each pass removes at least the NUL, so the loop ends. "hi", marker, "PATH=/bin\0A=b=c\0",
    // marker gives PATH "/bin" and A "b=c": text before the first marker is ignored and the first
    // "=" splits.
    while (!rest.starts_with(marker)) {
        const auto end = rest.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt;
        const auto entry = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue; // no name: also drops the empty entries
        parsed.insert_or_assign(std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1)));
    }
    for (const char* name : removedNames)
        parsed.erase(name);
    if (parsed.empty() || !parsed.contains("PATH"))
        return std::nullopt;
    return parsed;
}

LoginEnvironment::Environment LoginEnvironment::fallback(Environment environment, const std::filesystem::path& home)
{
    auto own = environment.find("PATH");
    // With home /home/u and PATH /usr/bin this gives
    // /opt/homebrew/bin:/usr/local/bin:/home/u/.local/bin:/usr/bin.
    std::string path = "/opt/homebrew/bin:/usr/local/bin:" + (home / ".local/bin").string() + ":"
        + (own != environment.end() ? own->second : std::string(searchPathWhenNone));
    environment.insert_or_assign("PATH", std::move(path));
    return environment;
}

LoginEnvironment::Environment LoginEnvironment::processEnvironment()
{
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        const auto equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

} // namespace vu
