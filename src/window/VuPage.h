#pragma once
// The page of one server inside a window: the web page itself and, above it, the cover whenever the page is
// not on show. It owns the page's window model: the first time it comes on screen it makes the model,
// hands it to the window page and runs the page model for as long as it stays on screen; when it leaves the
// screen it writes the shown route back, detaches the model and tells the window page. The window scene
// makes a new one whenever the page identity changes. Main thread only.

#include "base/Task.h"
#include "platform/Window.h"
#include "runtime/Vu.h"
#include "window/Cover.h"
#include "window/VuWindowModel.h"
#include "window/WindowPage.h"
#include "window/WindowServices.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vu {

class VuPage : public std::enable_shared_from_this<VuPage> {
public:
    // The route this window last showed for the server: read when the model is made, written when the
    // page leaves the screen.
    struct Route {
        std::function<std::optional<std::string>()> read;
        std::function<void(std::string)> write;
    };

    // `link`: the id of the link request the page is built for, none for a page built for none.
    static std::shared_ptr<VuPage> make(Vu::ID vu, Route route, std::optional<std::string> linkedRoute,
                                        std::optional<Uuid> link, std::shared_ptr<WindowPage> windowPage,
                                        WindowServices& services);
    ~VuPage();
    VuPage(const VuPage&) = delete;
    VuPage& operator=(const VuPage&) = delete;

    const Vu::ID& vu() const { return vu_; }
    const std::optional<Uuid>& link() const { return link_; }
    const std::shared_ptr<VuWindowModel>& model() const { return model_; }
    // The state the cover shows: the model's, or connecting before there is a model.
    WindowState state() const;
    // The cover for the present state, none while the page is shown.
    std::optional<CoverContent> cover() const;

    // Comes on screen in `window`; does nothing while already on screen.
    void appear(const std::shared_ptr<Window>& window);
    // Leaves the screen; nothing when not on it.
    void disappear();
    bool isOnScreen() const { return task_.has_value(); }

    VuPage(Vu::ID vu, Route route, std::optional<std::string> linkedRoute, std::optional<Uuid> link,
           std::shared_ptr<WindowPage> windowPage, WindowServices& services); // for make() only

private:
    void makeModel();
    void followModel();
    void refresh();
    // Tells the page model whether a source lists the server (what the directory says; unchanged by a change
    // that leaves this server's line as it was).
    void followListing();
    void pressed(const std::string& action);
    std::optional<Vu::Route> connectionRoute() const;

    Vu::ID vu_;
    Route route_;
    std::optional<std::string> linkedRoute_;
    std::optional<Uuid> link_;
    std::shared_ptr<WindowPage> windowPage_;
    WindowServices& services_;
    std::shared_ptr<VuWindowModel> model_;
    std::weak_ptr<Window> window_;
    std::optional<TaskHandle> task_;
    std::optional<Uuid> modelFollower_;
    std::optional<Uuid> localFollower_;
    std::optional<Uuid> directoryFollower_;
    std::optional<Uuid> pressFollower_;
    std::optional<CoverContent> shownCover_;
    bool coverSet_ = false;
};

} // namespace vu
