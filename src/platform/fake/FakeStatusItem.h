#pragma once
// A status item with no panel: keeps what it was last given, and lets tests open, close and choose as
// a panel would.

#include "platform/StatusItem.h"

#include <stdexcept>

namespace vu {

class FakeStatusItem final : public StatusItem {
public:
    void setShown(bool value) override { shown = value; }
    void setLook(StatusItemLook value) override { look = std::move(value); }
    void setMenu(std::vector<StatusMenuEntry> value) override
    {
        entries = std::move(value);
        ++menusSet;
    }

    void open()
    {
        if (menuOpening)
            menuOpening();
    }
    void close()
    {
        if (menuClosed)
            menuClosed();
    }
    // Chooses the entry with this label, as a click would: only an enabled action or toggle runs.
    void choose(const std::string& label)
    {
        for (auto& entry : entries)
            if (entry.label == label) {
                if (entry.enabled && entry.chosen && entry.kind != StatusMenuEntry::Kind::header) {
                    auto chosen = entry.chosen;
                    chosen();
                }
                return;
            }
        throw std::invalid_argument("no menu entry " + label);
    }

    bool shown = false;
    StatusItemLook look;
    std::vector<StatusMenuEntry> entries;
    int menusSet = 0;
};

} // namespace vu
