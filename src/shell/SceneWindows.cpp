#include "shell/SceneWindows.h"

namespace vu {

SceneWindows::SceneWindows(std::shared_ptr<WindowScenes> scenes)
    : scenes_(std::move(scenes)), count_(scenes_->scenes().size())
{
    // The scenes tell of openings and value changes too; only a smaller count is a window gone.
    follower_ = scenes_->follow([this] {
        const auto now = scenes_->scenes().size();
        const bool closed = now < count_;
        count_ = now;
        if (closed && closed_)
            closed_();
    });
}

SceneWindows::~SceneWindows() { scenes_->unfollow(follower_); }

bool SceneWindows::presentLatest()
{
    auto scenes = scenes_->scenes();
    if (scenes.empty())
        return false;
    scenes.back()->present();
    return true;
}

void SceneWindows::closeAll()
{
    for (const auto& scene : scenes_->scenes())
        scene->window()->close();
}

} // namespace vu
