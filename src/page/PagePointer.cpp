/*
 * Numbers each pointer query and holds one position, one number and one answer. giveAgain()
 * updates all three before it sends, so take() would match even an answer delivered during the
 * send.
 */
#include "page/PagePointer.h"

#include <fmt/format.h>

namespace vu {

std::string describe(const PointerAnswer& answer)
{
    return fmt::format("pointer answer(ask: {}, control: {})", answer.ask,
                       answer.control ? describe(*answer.control) : std::string("none"));
}

PagePointer::PagePointer(Send send) : send_(std::move(send)) { }

void PagePointer::give(std::optional<Point> point)
{
    if (point == given_)
        return;
    giveAgain(point);
}

void PagePointer::giveAgain(std::optional<Point> point)
{
    given_ = point;
    answer_.reset();
    const std::int64_t ask = lastAsk_.value_or(0) + 1;
    lastAsk_ = ask;
    if (send_)
        send_(point, ask);
}

void PagePointer::take(const PointerAnswer& answer)
{
    if (!lastAsk_ || answer.ask != *lastAsk_)
        return;
    answer_ = answer;
}

bool PagePointer::isFree(Point point) const
{
    // An unanswered query counts as not free, and so does any point other than the one given.
    return given_ && *given_ == point && answer_ && !answer_->control;
}

} // namespace vu
