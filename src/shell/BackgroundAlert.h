#pragma once
// The keep-running question, as the alert window shows it: its words, its two buttons and the box that stops
// it being asked again, and how the pressed button becomes the answer Background takes.

#include "shell/Background.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vu {

struct BackgroundAlert {
    struct Question {
        std::string messageText;
        std::string informativeText;
        // "Keep Running" first (the default), then "Stop".
        std::vector<std::string> buttons;
        // The title of the box that, ticked, stops the question being asked again.
        std::string suppression;
        friend bool operator==(const Question&, const Question&) = default;
    };

    // The question in the user's language.
    static Question alert();

    // Hands the answer on: the first button keeps the servers running; a ticked box means don't ask again.
    static void answered(const Background::Answer& answer, std::size_t button, bool suppressed);
};

} // namespace vu
