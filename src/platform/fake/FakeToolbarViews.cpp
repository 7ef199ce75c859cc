#include "platform/fake/FakeToolbarViews.h"

#include <stdexcept>

namespace vu {

const ListRow& FakeSwitcherView::row(const std::string& title) const
{
    for (const auto& section : sections)
        for (const auto& row : section.rows)
            if (row.title == title)
                return row;
    throw std::out_of_range("no row " + title);
}

} // namespace vu
