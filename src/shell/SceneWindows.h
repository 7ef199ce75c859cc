#pragma once
// The app's server windows as the app delegate reaches them, over the window layer's scenes: the latest
// window is the one opened last, and the delegate hears of a window closing only when one has gone.

#include "shell/AppWindows.h"
#include "window/WindowScenes.h"

#include <memory>

namespace vu {

class SceneWindows final : public AppWindows {
public:
    explicit SceneWindows(std::shared_ptr<WindowScenes> scenes);
    ~SceneWindows() override;
    SceneWindows(const SceneWindows&) = delete;
    SceneWindows& operator=(const SceneWindows&) = delete;

    void open(const VuWindow::Value& value) override { scenes_->open(value); }
    std::size_t restore() override { return scenes_->restore(); }
    bool presentLatest() override;
    std::size_t count() const override { return scenes_->scenes().size(); }
    void closeAll() override;
    void onClosed(std::function<void()> closed) override { closed_ = std::move(closed); }
    void quitting() override { scenes_->quitting(); }

    const std::shared_ptr<WindowScenes>& scenes() const { return scenes_; }

private:
    std::shared_ptr<WindowScenes> scenes_;
    Uuid follower_;
    std::size_t count_ = 0;
    std::function<void()> closed_;
};

} // namespace vu
