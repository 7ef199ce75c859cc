#pragma once
// Alerts in windows of their own, for questions the app asks as a whole (signing out, keeping servers
// running, moving the app), where a sheet on one window would be wrong. Each stands above the window in front
// and is titled with the app's name; unless it is modal, the app goes on and its other windows stay usable.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vu {

using AppAlertId = std::uint64_t;

struct AlertButton {
    std::string title;
    bool destructive = false; // drawn as an action that destroys something
    bool cancels = false;     // the Escape key presses it
    friend bool operator==(const AlertButton&, const AlertButton&) = default;
};

struct AppAlert {
    std::string messageText;
    std::optional<std::string> informativeText;
    // In order; the first is the default button (Return). With none, the alert has one button, "OK".
    std::vector<AlertButton> buttons;
    // A checkbox with this title under the texts, unticked at first; none without one.
    std::optional<std::string> suppressionButton;
    // Blocks the window in front until it is answered, for an alert the app cannot go on without.
    bool modal = false;
    friend bool operator==(const AppAlert&, const AppAlert&) = default;
};

struct AppAlertAnswer {
    // The index of the button pressed; none when the alert ended without one (closed, window gone).
    std::optional<std::size_t> button;
    // Whether the suppression checkbox was ticked; false without one.
    bool suppressed = false;
    friend bool operator==(const AppAlertAnswer&, const AppAlertAnswer&) = default;
};

// Which button answered an alert, by position, numbered as desktop alert responses have long been: 1000
// for the first button, 1001 for the second, and so on; 0 when it ended without a button.
struct AlertResponse {
    int rawValue = 0;

    static constexpr int firstButtonValue = 1000;
    static constexpr AlertResponse button(std::size_t index) { return { firstButtonValue + int(index) }; }
    static constexpr AlertResponse cancel() { return { 0 }; }
    static constexpr AlertResponse of(const AppAlertAnswer& answer)
    {
        return answer.button ? button(*answer.button) : cancel();
    }

    std::string describe() const { return std::to_string(rawValue); }
    friend bool operator==(const AlertResponse&, const AlertResponse&) = default;
};

inline constexpr AlertResponse alertFirstButtonReturn = AlertResponse::button(0);
inline constexpr AlertResponse alertSecondButtonReturn = AlertResponse::button(1);
inline constexpr AlertResponse alertThirdButtonReturn = AlertResponse::button(2);

class AppAlerts {
public:
    virtual ~AppAlerts() = default;

    // Shows the alert in a window of its own, transient for the window in front (centred when there is none),
    // and brings it forward. `done` is called exactly once, on the main thread and never from within show(),
    // after the window left the screen.
    virtual AppAlertId show(AppAlert alert, std::function<void(AppAlertAnswer)> done) = 0;

    // Takes an alert still on screen away, as ended without a button. Nothing for one that has ended.
    virtual void close(AppAlertId alert) = 0;
};

} // namespace vu
