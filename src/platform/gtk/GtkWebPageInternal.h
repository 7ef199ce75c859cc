#pragma once
// What the files of GtkWebPage share: the notes and allowed actions it keeps, how long and how many.

#include "base/Clock.h"
#include "platform/gtk/GtkWebPage.h"

#include <chrono>
#include <deque>

namespace vu {

namespace gtkwebpage {

// A note is matched only by the engine call it announces, which follows at once; older ones are stale.
inline constexpr auto kNoteLife = std::chrono::seconds(5);
inline constexpr std::size_t kKept = 32;

inline Instant now()
{
    return Clock::continuous().now();
}

inline FrameInfo frameOf(const Json& frame)
{
    FrameInfo info;
    if (!frame.is_object())
        return info;
    info.isMainFrame = frame.value("main", false);
    if (auto origin = frame.find("origin"); origin != frame.end() && origin->is_string())
        info.origin = SecurityOrigin::parse(origin->get<std::string>());
    return info;
}

template<class T>
void keepFew(std::deque<T>& items)
{
    while (items.size() > kKept)
        items.pop_front();
}

} // namespace gtkwebpage

struct GtkWebPage::Note {
    std::string kind; // "link" or "form"
    std::string text; // the address
    std::string target; // "main", "embedded", "new" or "unknown"
    bool download = false;
    bool trusted = false; // a link clicked by the user's own input, not by a script
    FrameInfo frame;
    Instant at;
};

struct GtkWebPage::Allowed {
    NavigationAction action;
    std::string uri;
    bool deferred; // let through before its target frame was known
    Instant at;
};

} // namespace vu
