#pragma once
// What lies over a window's page whenever the page is not on show: what the window waits for (the page
// loading, the account signed out, the local server starting, failing or stopped, what the directory says
// of the server, a page that crashed or does not answer), the buttons that move things on, and always the
// state's description at the bottom. A pure function of its fields; the page view rebuilds it whenever
// they change and hands the result to the window to draw.

#include "platform/Window.h"
#include "directory/KestroCommands.h"
#include "runtime/LocalVuState.h"
#include "runtime/Vu.h"
#include "window/WindowState.h"

#include <optional>
#include <string>

namespace vu {

class VuDirectory;

// What the directory says about a window's server, when that is worth a line on the cover.
struct NamedVuLine {
    enum class Kind { starting, stopped, notAnswering, gone, offline, waiting, notInAccount, signedOut };

    Kind kind;
    std::string name;                      // every case but signedOut
    std::optional<std::string> command;    // stopped: the command line that starts it
    std::string title;                     // signedOut: the listing source's title
    std::optional<KestroSignIn> signIn;    // signedOut: where a sign-in starts

    // The line for a server, or none when the directory knows nothing worth saying. A local server is gone
    // only when a source that lists local servers has loaded a listing without it.
    static std::optional<NamedVuLine> of(const Vu::ID& id, const VuDirectory& directory);

    // "Starting {name}…", "{name} isn't running.", ...
    std::string words() const;

    friend bool operator==(const NamedVuLine&, const NamedVuLine&) = default;
};

// Whether a local server's state, rather than the directory, says where its start stands: false only for a
// server at rest (idle, unavailable, stopped).
bool saysWhereTheStartIs(const LocalVuState& state);

struct Cover {
    // The actions of the cover's buttons, as the window reports them.
    static constexpr const char* signInAction = "signIn";
    static constexpr const char* showAnywayAction = "showAnyway";
    static constexpr const char* startAction = "start";
    static constexpr const char* askAgainAction = "askAgain";
    static constexpr const char* showLogAction = "showLog";
    static constexpr const char* signInToAction = "signInTo";

    WindowState state;
    bool moving = false;         // the app is being moved into the applications folder
    std::string appName;         // for the moving line
    std::optional<LocalVuState> local;
    bool canStart = false;       // the local server can be started from this window
    bool startable = false;      // the window has a way to start servers at all
    std::optional<NamedVuLine> named;
    std::string appFolder;       // the folder the app moves into, as the user reads it ("/opt")

    // The rows, top to bottom; the description is always the last.
    CoverContent content() const;

    static std::string words(WindowState::Reason reason);
};

} // namespace vu
