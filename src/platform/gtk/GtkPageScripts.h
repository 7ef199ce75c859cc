#pragma once
// The scripts a GTK page runs in every frame, at document start.

#include <optional>
#include <string>
#include <vector>

namespace vu::gtkpage {

// The isolated script world the frame script runs in, and the message handler it alone can post to.
inline constexpr const char* kFrameWorld = "vu-frames";
inline constexpr const char* kFrameHandler = "vuFrame";
// The isolated world the app's own scripts run in (callAsyncJavaScript with an origin), and what their wrapper
// answers, in place of a JSON text, when the main frame's document is not of that origin.
inline constexpr const char* kScriptWorld = "vu-scripts";
inline constexpr const char* kOtherOrigin = "\x01other origin";

// Page world: window.webkit.messageHandlers.<name>.postMessage for each name, and alert/confirm/prompt
// wrappers; each hands its content to the frame script through a DOM event, never posting or raising a
// dialog itself.
std::string pageWorldScript(const std::vector<std::string>& handlerNames);

// Isolated world: stamps what the page hands over with this frame (main or not, origin), raises the page's
// dialogs with `dialogMark` and the frame before their text, and notes link clicks and form submissions with
// the frame they will navigate; the page cannot reach or change it. `dialogMark` is the page's secret.
std::string frameWorldScript(const std::string& dialogMark);

// A dialog's text as the engine gives it: the frame stamp of a dialog the frame script raised with
// `dialogMark` (as JSON text) and the page's own text; none for a dialog raised any other way.
struct MarkedDialog {
    std::string frame;
    std::string message;
};
std::optional<MarkedDialog> readMarkedDialog(const std::string& text, const std::string& dialogMark);

} // namespace vu::gtkpage
