#pragma once
// The window's holder of the window model that is on screen, through which menu commands and the window's
// toolbar reach that model. One per window, made empty with the window's view state and never stored.
//
// The model is held weakly: it lives as long as the page view that made it, and reads as absent once it is
// gone. Page views follow one another, so a page view that leaves only clears the model it showed itself;
// a newer one that has already shown its model keeps it. Followers of the model hear of every real change
// (another model shown, or the shown one cleared), never of an equal assignment. Main thread only.
//
// Generic over the model so that it holds no more of it than a pointer; the app's window page is
// WindowPage, over VuWindowModel.

#include "base/Followers.h"
#include "base/Uuid.h"
#include "runtime/Vu.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vu {

class VuWindowModel;

template<class Model>
class WindowPageOf {
public:
    WindowPageOf() = default;
    WindowPageOf(const WindowPageOf&) = delete;
    WindowPageOf& operator=(const WindowPageOf&) = delete;

    // The model on screen; none before the first show, after its page view went, or once it is released.
    std::shared_ptr<Model> model() const { return model_.lock(); }
    // The server of the model last shown; kept when the model goes. Followers are not told of it.
    const std::optional<Vu::ID>& vu() const { return vu_; }

    // The page view made `model` for the server `id`.
    void show(std::shared_ptr<Model> model, Vu::ID id)
    {
        vu_ = std::move(id);
        assign(std::move(model));
    }

    // The page view that showed `model` leaves the screen: the model goes only when it is still the one
    // shown (the same object; none and an absent model count as the same).
    void went(const Model* model)
    {
        if (model_.lock().get() == model)
            assign(nullptr);
    }

    Uuid followModel(std::function<void()> handler) { return followers_.follow(std::move(handler)); }
    void unfollowModel(const Uuid& token) { followers_.unfollow(token); }

private:
    void assign(std::shared_ptr<Model> model)
    {
        const bool changed = model_.lock() != model;
        model_ = model;
        if (changed)
            followers_.notify();
    }

    std::weak_ptr<Model> model_;
    std::optional<Vu::ID> vu_;
    Followers<> followers_;
};

using WindowPage = WindowPageOf<VuWindowModel>;

} // namespace vu
