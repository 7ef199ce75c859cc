/*
 * Gives each window a toolbar whose controls record what they are shown, and lets a test look up
 * the one a window has. The handle the caller receives owns the recording toolbar and enters its
 * address in the platform's map; its destructor takes the entry out. The handle refers back to the
 * platform, so the platform must outlive it.
 */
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

// The toolbar a window was given, which crosses itself off the platform's list when it goes.
class FakeToolbarHandle final : public WindowToolbar {
public:
    FakeToolbarHandle(FakeToolbarPlatform& platform, const Window* window)
        : platform_(platform), window_(window)
    {
        platform_.toolbars_[window_] = &toolbar_;
    }
    ~FakeToolbarHandle() override { platform_.toolbars_.erase(window_); }
    SwitcherView& switcher() override { return toolbar_.switcher(); }
    DownloadsView& downloads() override { return toolbar_.downloads(); }
    CommandGroup& commands() override { return toolbar_.commands(); }

private:
    FakeToolbarPlatform& platform_;
    const Window* window_;
    FakeWindowToolbar toolbar_;
};

std::unique_ptr<WindowToolbar> FakeToolbarPlatform::toolbar(const std::shared_ptr<Window>& window)
{
    if (!window)
        return nullptr;
    ++made;
    // The window's bare address serves as the map key, so neither map nor handle keeps the window
    // alive.
    return std::make_unique<FakeToolbarHandle>(*this, window.get());
}

FakeWindowToolbar* FakeToolbarPlatform::of(const Window& window) const
{
    auto found = toolbars_.find(&window);
    // Borrowed: the pointer is good only while the window's handle lives.
    return found == toolbars_.end() ? nullptr : found->second;
}

} // namespace vu
