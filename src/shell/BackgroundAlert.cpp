/*
 * Builds the question from translated strings and turns a button index and the box into an answer:
 * button 1 with the box ticked gives keepRunning false, askAgain false.
 */
#include "shell/BackgroundAlert.h"

#include "base/Tr.h"

namespace vu {

BackgroundAlert::Question BackgroundAlert::alert()
{
    return Question {
        tr("Keep Vu servers running?"),
        tr("Your agents keep working, and you can reach your Vus from your other devices."),
        { tr("Keep Running"), tr("Stop") },
        tr("Don't ask again"),
    };
}

void BackgroundAlert::answered(const Background::Answer& answer, std::size_t button, bool suppressed)
{
    answer(button == 0, !suppressed);
}

} // namespace vu
