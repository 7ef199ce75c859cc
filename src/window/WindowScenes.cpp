/*
 * Keeps the list of open scenes and mirrors their values into the restoration file. Opening,
 * closing and value changes each end in remember(), which rewrites the file from the list,
 * followed by a notification. Scenes report back through weak handlers, and once quitting is set
 * the file stays as last written.
 */
#include "window/WindowScenes.h"

#include <algorithm>

namespace vu {

std::shared_ptr<WindowScenes> WindowScenes::make(WindowServices& services,
                                                 std::optional<WindowRestoration> restoration)
{
    return std::make_shared<WindowScenes>(services, std::move(restoration));
}

WindowScenes::WindowScenes(WindowServices& services, std::optional<WindowRestoration> restoration)
    : services_(services)
    , restoration_(std::move(restoration))
{
}

WindowScenes::~WindowScenes()
{
    quitting_ = true;
    // Weak pointers to this object have expired by now, so closing a scene does not come back
    // through closed(), and the stored list keeps these windows.
    auto scenes = std::move(scenes_);
    for (auto& scene : scenes)
        scene->window()->close();
}

std::shared_ptr<WindowScene> WindowScenes::open(const VuWindow::Value& value)
{
    // One window per id: a value of a window already open, even with another server, brings that one forward.
    if (auto shown = scene(value.window)) {
        shown->present();
        return shown;
    }
    // The scene may change its server while it starts, before the handlers below exist; the
    // remember() further down records the final value.
    auto made = WindowScene::make(value, services_);
    scenes_.push_back(made);
    std::weak_ptr<WindowScenes> weak = weak_from_this();
    // The scene stores this handler, so holding the scene strongly in it would keep it alive
    // forever.
    std::weak_ptr<WindowScene> weakScene = made;
    made->followClosed([weak, weakScene] {
        auto self = weak.lock();
        auto scene = weakScene.lock();
        if (self && scene)
            self->closed(scene);
    });
    made->followValue([weak] {
        if (auto self = weak.lock()) {
            self->remember();
            self->followers_.notify();
        }
    });
    remember();
    followers_.notify();
    return made;
}

std::function<void(const VuWindow::Value&)> WindowScenes::openWindow()
{
    return [weak = weak_from_this()](const VuWindow::Value& value) {
        if (auto self = weak.lock())
            self->open(value);
    };
}

std::shared_ptr<WindowScene> WindowScenes::openDefault() { return open(VuWindow::Value(Vu::ID::defaultVu())); }

std::shared_ptr<WindowScene> WindowScenes::newWindow(const std::optional<Vu::ID>& focused)
{
    return open(VuWindow::Value(focused.value_or(Vu::ID::defaultVu())));
}

std::size_t WindowScenes::restore()
{
    if (!restoration_)
        return 0;
    std::size_t opened = 0;
    // read() returns the full list before the first open(), which matters because each new window
    // rewrites the file: with three stored and none open, it holds one value after the first pass.
    for (const auto& value : restoration_->read()) {
        open(value);
        // Counts values handled, including one whose window was already open and was just brought
        // forward.
        ++opened;
    }
    return opened;
}

std::shared_ptr<WindowScene> WindowScenes::scene(const Uuid& window) const
{
    for (const auto& scene : scenes_)
        if (scene->value().window == window)
            return scene;
    return nullptr;
}

std::shared_ptr<WindowScene> WindowScenes::focused() const
{
    for (const auto& scene : scenes_)
        if (scene->window()->isKey())
            return scene;
    return nullptr;
}

void WindowScenes::closed(const std::shared_ptr<WindowScene>& scene)
{
    auto found = std::find(scenes_.begin(), scenes_.end(), scene);
    if (found == scenes_.end())
        return;
    scenes_.erase(found);
    remember();
    followers_.notify();
}

void WindowScenes::remember()
{
    // While quitting, windows close one after another; saving each step would shrink the list down
    // to nothing.
    if (!restoration_ || quitting_)
        return;
    std::vector<VuWindow::Value> values;
    // Opening order is kept, so the next launch reopens the windows in the same order.
    for (const auto& scene : scenes_)
        values.push_back(scene->value());
    restoration_->write(values);
}

} // namespace vu
