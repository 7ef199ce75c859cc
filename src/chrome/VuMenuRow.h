#pragma once
// One server's row in the menu of the menu bar item: its name, its state in words, a line when this app
// cannot show it, and, for a local server, a switch that starts and stops it. A click on the name part opens
// the server when the row opens at all. The row's facts are worked out afresh from the directory and the
// local servers on each call, so any backend (a drawn row, an exported menu item) shows the same thing.
// MenuRowHighlight is which row the open menu highlights. Main thread only.

#include "base/Followers.h"
#include "runtime/LocalVus.h"
#include "directory/VuDirectory.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vu {

// Which server row the menu highlights; followers hear only of a real change.
class MenuRowHighlight {
public:
    const std::optional<Vu::ID>& vu() const { return vu_.get(); }
    void set(std::optional<Vu::ID> vu) { vu_.set(std::move(vu)); }
    Uuid follow(std::function<void(const std::optional<Vu::ID>&)> handler) { return vu_.follow(std::move(handler)); }
    void unfollow(const Uuid& token) { vu_.unfollow(token); }

private:
    Observable<std::optional<Vu::ID>> vu_;
};

struct VuMenuRow {
    // The switch of a local server.
    struct Switch {
        bool on = false;
        bool enabled = false; // off while the app cannot start servers or the server is on its way up or down
        std::optional<std::string> help; // the terminal command, where the app cannot start the server
        friend bool operator==(const Switch&, const Switch&) = default;
    };

    Vu::ID id;
    std::optional<Vu> record; // the directory's; none once the server has left it
    std::string name;
    Vu::State state = Vu::State::unknown;
    bool enabled = false;    // the name part is enabled and a click opens the server
    std::string stateWords;  // the state's words as the row says them (also its tooltip)
    bool cannotShow = false; // shows "This app can't show this Vu."
    std::optional<Switch> toggle; // only for a local server with a valid name
    bool highlighted = false;     // only an enabled row is ever highlighted

    static VuMenuRow of(const Vu::ID& id, const VuDirectory& directory, LocalVus& localVus,
                        const MenuRowHighlight& highlight);

    // Whether a server's row opens it: one this app can show, that is on or that the app can switch on.
    static bool opens(const Vu& vu, bool switched);
    static std::string value(Vu::State state, const LocalVuState* start, bool switched);
    static bool switchIsOn(Vu::State state, const LocalVuState& start);
    // The text under the name of a server this app cannot show.
    static std::string cannotShowText();

    // A click on the name part: calls `open` only when the row opens.
    void clicked(const std::function<void()>& open) const;
    // The switch was flipped by the user.
    void switched(bool on, LocalVus& localVus) const;
};

} // namespace vu
