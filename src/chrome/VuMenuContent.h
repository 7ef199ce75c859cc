#pragma once
// The content of a menu of servers: every server the directory knows, one section per source under its
// title, with a line for a source that is loading, failed or signed out, and the servers shared with the
// user in a section of their own after their source's. One content serves the window's switcher (rows
// checked for the window's server; choosing one switches the window) and menus that open servers (choosing
// a row opens it in a window). Menus of any backend are built from sections(); nothing here draws. Main
// thread only.

#include "window/OpenWindows.h"
#include "chrome/VuStateDot.h"
#include "platform/ToolbarViews.h"
#include "directory/VuDirectory.h"
#include "directory/VuSource.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vu {

// The label of one server row.
struct VuMenuLabel {
    enum class Look {
        dot,      // the name beside a steady state dot
        subtitle, // the name, with its state as a tooltip and a line under it when there is something to say
    };

    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> tooltip;
    std::optional<VuStateDot> dot;

    static VuMenuLabel of(const Vu& vu, Look look);
    // The line under a server's name in the subtitle look; none for a running server or one of unknown state.
    static std::optional<std::string> line(const Vu& vu);

    friend bool operator==(const VuMenuLabel& a, const VuMenuLabel& b);
};

class VuMenuContent {
public:
    enum class Menu { switcher, dock };
    static VuMenuLabel::Look look(Menu menu) { return menu == Menu::switcher ? VuMenuLabel::Look::dot : VuMenuLabel::Look::subtitle; }

    // What choosing a row does.
    struct Pick {
        // The switcher's: a row is checked when its server is the window's; choosing one hands its id, with
        // whether a new window was asked for, to the switcher's choice handling.
        struct Window {
            std::function<Vu::ID()> current;
            std::function<void(const Vu::ID& id, bool newWindow)> choose;
        };
        // A menu that opens servers: through the action, with the placement, or in a new window when asked.
        struct Open {
            std::optional<OpenVuAction> action;
            OpenWindows::Placement placement = OpenWindows::Placement::existingOrNew;
        };
        std::variant<Window, Open> value;
    };

    // A source's line: a text, or a button that starts a sign-in.
    struct Status {
        std::string text;
        std::optional<KestroSignIn> signIn;
        friend bool operator==(const Status&, const Status&) = default;
    };

    struct Row {
        Vu vu;
        VuMenuLabel label;
        bool checked = false;
        bool enabled = true; // false for a server this app cannot show
        friend bool operator==(const Row&, const Row&) = default;
    };

    struct Section {
        VuSource::Identity source = nullptr;
        std::string header;
        std::optional<Status> status;
        std::vector<Row> rows;
        friend bool operator==(const Section&, const Section&) = default;
    };

    // `signIn` starts a browser sign-in (the app's BrowserSignIn).
    VuMenuContent(std::shared_ptr<VuDirectory> directory, Pick pick, Menu menu,
                  std::function<void(KestroSignIn)> signIn);

    const std::shared_ptr<VuDirectory>& directory() const { return directory_; }

    // Worked out afresh from the directory on every call.
    std::vector<Section> sections() const;
    // The user chose the server's row: it is switched to or opened, and a local server that is not up is
    // switched on.
    void choose(const Vu& vu, bool newWindow) const;
    // The user chose a status line's sign-in button.
    void signIn(const KestroSignIn& signIn) const;

    // The rows as a popover list draws them; each row's choice comes back to choose() or signIn().
    std::vector<ListSection> list() const;

    static OpenWindows::Placement placement(OpenWindows::Placement placement, bool newWindow)
    {
        return newWindow ? OpenWindows::Placement::newWindow : placement;
    }

private:
    std::vector<Row> rows(const std::vector<Vu>& vus) const;

    std::shared_ptr<VuDirectory> directory_;
    Pick pick_;
    Menu menu_;
    std::function<void(KestroSignIn)> signIn_;
};

// The dot of a state as a backend draws it.
StatusDot statusDot(const VuStateDot& dot);

} // namespace vu
