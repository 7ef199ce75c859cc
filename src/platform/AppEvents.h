#pragma once
// The app's life as the desktop reports it: the launch, each later activation, links handed to the app, and
// a request from outside to quit (a signal). The app delegate takes them; the desktop backend runs the app
// and calls them on the main thread.

#include <string>
#include <vector>

namespace vu {

class AppEvents {
public:
    virtual ~AppEvents() = default;

    // Once, first of all, when the app has started as the one instance of the user's session. `login` when
    // the autostart entry started it (loginFlag).
    virtual void launched(bool login) = 0;
    // The app was started without links: the first time as part of the launch, then each time it is started
    // again while it runs.
    virtual void activated() = 0;
    // The app was started with links, in the order given (as their text; each is judged by the app).
    virtual void opened(std::vector<std::string> links) = 0;
    // Something outside asked the app to end (SIGINT, SIGTERM).
    virtual void quitAsked() = 0;
};

} // namespace vu
