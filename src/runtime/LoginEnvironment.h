#pragma once
// The environment a login shell of the user would have, so the programs started for a server see the user's
// own variables and search path. Runs the user's login shell once per read, has it print its environment
// between two markers, and parses that; when that does not work, builds a fallback from the app's own
// environment with the usual tool folders first on the search path. Keeps nothing between calls.

#include "base/Clock.h"
#include "base/Task.h"
#include "runtime/ChildProcess.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct passwd;

namespace vu {

class LoginEnvironment {
public:
    LoginEnvironment() = delete;

    using Environment = ChildProcess::Environment;

    static constexpr std::string_view marker = "__VU_LOGIN_ENVIRONMENT__";
    // An empty shell field means /bin/sh on Linux; zsh is often not installed.
    static constexpr std::string_view shellWhenNone = "/bin/sh";
    static constexpr std::string_view searchPathWhenNone = "/usr/bin:/bin:/usr/sbin:/sbin";

    // The login shell of the user the app runs as, from the user database; shellWhenNone when there is no
    // entry or its shell is absent or empty.
    static std::string userShell();
    static std::string shellOf(const passwd* entry);

    // The login environment as read through `shell` within `within`, or the fallback. Never fails: a shell
    // that does not start, prints no complete environment or runs too long gives the fallback; its exit
    // status is not looked at, only the markers decide.
    static Task<Environment> read(std::string shell, Duration within, Clock& clock = Clock::continuous());

    // `environment` without the names the app does not pass on (those beginning with "XPC_", and
    // "__CFBundleIdentifier").
    static Environment own(const Environment& environment);

    // The environment that `env -0` printed after the first marker of a shell's output: its NUL-ended entries
    // up to the marker that follows one of them (or the first marker directly). Names and values are kept as
    // the bytes printed; an entry without "=" or with an empty name is skipped. None when no such closing
    // marker follows, or when the entries hold no PATH.
    static std::optional<Environment> parse(std::string_view output);

    // `environment` with PATH set to the tool folders followed by its own PATH (or searchPathWhenNone).
    static Environment fallback(Environment environment, const std::filesystem::path& home);

    // The app's own process environment.
    static Environment processEnvironment();
};

} // namespace vu
