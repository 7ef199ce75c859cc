/*
 * Writes the calls that open, restore, present, close or quit as text into `calls`, and keeps the
 * open windows as plain values, so a test can compare order and count without a screen.
 * `restorable` has to be filled before restore() runs, which appends it to `values` and returns
 * how many there were. closeAll() goes through close(), so the handler given to onClosed runs once
 * for each pass.
 */
#pragma once
// Server windows with no screen: the values opened, in order, the calls made, and closing as a user would.

#include "shell/AppWindows.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vu {

class FakeAppWindows final : public AppWindows {
public:
    void open(const VuWindow::Value& value) override
    {
        calls.push_back("open " + value.vu.name());
        // An equal value is still logged in `calls` but adds no second window.
        if (std::find(values.begin(), values.end(), value) == values.end())
            values.push_back(value);
    }
    std::size_t restore() override
    {
        calls.push_back("restore");
        for (const auto& value : restorable)
            values.push_back(value);
        return restorable.size();
    }
    bool presentLatest() override
    {
        calls.push_back("presentLatest");
        return !values.empty();
    }
    std::size_t count() const override { return values.size(); }
    void closeAll() override
    {
        calls.push_back("closeAll");
        while (!values.empty())
            close(values.back());
    }
    void onClosed(std::function<void()> closed) override { closed_ = std::move(closed); }
    void quitting() override { calls.push_back("quitting"); }

    // The user closes the window.
    void close(const VuWindow::Value& value)
    {
        std::erase(values, value);
        // Runs after the erase, so a count() made inside the handler leaves this window out.
        if (closed_)
            closed_();
    }

    std::vector<VuWindow::Value> values;
    std::vector<VuWindow::Value> restorable;
    std::vector<std::string> calls;

private:
    std::function<void()> closed_;
};

} // namespace vu
