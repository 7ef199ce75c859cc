#pragma once
// The scripts a GTK page runs in every frame, at document start.

#include <string>
#include <vector>

namespace vu::gtkpage {

// The isolated script world the frame script runs in, and the message handler it alone can post to.
inline constexpr const char* kFrameWorld = "vu-frames";
inline constexpr const char* kFrameHandler = "vuFrame";

// Page world: window.webkit.messageHandlers.<name>.postMessage for each name, and alert/confirm/prompt
// wrappers; each hands its content to the frame script through a DOM event, never posting itself.
std::string pageWorldScript(const std::vector<std::string>& handlerNames);

// Isolated world: stamps what the page hands over with this frame (main or not, origin) and notes link
// clicks and form submissions with the frame they will navigate; the page cannot reach or change it.
std::string frameWorldScript();

} // namespace vu::gtkpage
