#pragma once
// The page's dialog presenter: its JavaScript alerts, confirms and prompts and its file-input panels shown as
// sheets on the window that shows the page, the user's answer handed back to the page. A dialog raised by an
// embedded frame from another origin gets a heading naming that origin, so that nobody takes it for the
// server page's own words. Every sheet still open is answered with a cancel when the page commits a
// navigation or moves to another window or to none.

#include "base/Origin.h"
#include "base/Url.h"
#include "platform/SheetWindow.h"
#include "platform/WebDialogs.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu {

class PageDialogs final : public DialogPresenter {
public:
    PageDialogs();
    // Ends the sheets still open: nobody is left to read their answers.
    ~PageDialogs() override;
    PageDialogs(const PageDialogs&) = delete;
    PageDialogs& operator=(const PageDialogs&) = delete;

    // The window the sheets attach to, held weakly; without one every dialog is answered at once as cancelled.
    // Moving to another window, or to none, cancels the open sheets; the same window again cancels nothing.
    std::shared_ptr<SheetWindow> window() const { return window_.lock(); }
    void setWindow(std::weak_ptr<SheetWindow> window);

    // The trusted server page's address; its origin is the one whose frames speak without a heading.
    const std::optional<Url>& origin() const { return origin_; }
    void setOrigin(std::optional<Url> origin);
    const std::optional<Origin>& vuOrigin() const { return vuOrigin_; }

    // Answers every open sheet with a cancel, the newest first.
    void cancelOpen();

    // DialogPresenter. Each reads the window and the origin when asked.
    Task<void> alert(std::string message, FrameInfo frame) override;
    Task<bool> confirm(std::string message, FrameInfo frame) override;
    Task<std::optional<std::string>> prompt(std::string message, std::optional<std::string> defaultText,
                                            FrameInfo frame) override;
    Task<std::optional<std::vector<std::filesystem::path>>> chooseFiles(FileInputParameters parameters,
                                                                       FrameInfo frame) override;

    // The heading over a dialog: none for the main frame and for a frame on the server's origin `vu`, one
    // naming the frame's `origin` for any other, and a generic one when the frame's origin is unknown.
    static std::optional<std::string> heading(bool isMainFrame, const std::optional<std::string>& origin,
                                              const std::optional<std::string>& vu);

private:
    struct OpenSheet {
        SheetId sheet;
        std::weak_ptr<SheetWindow> parent;
    };
    using OpenSheets = std::vector<OpenSheet>;

    AlertSheet alertFor(std::string message, const FrameInfo& frame, std::vector<std::string> buttons) const;
    // The sheets are coroutines of their own over the open list, so a sheet that ends after its dialogs are
    // gone touches nothing of them. `begin` starts the sheet on the window and answers its id.
    template<class Answer, class Begin>
    static Task<Answer> show(std::shared_ptr<OpenSheets> open, std::weak_ptr<SheetWindow> window, Begin begin);
    static Task<AlertAnswer> showAlert(std::shared_ptr<OpenSheets> open, std::weak_ptr<SheetWindow> window,
                                       AlertSheet alert);
    static Task<FilePanelAnswer> showPanel(std::shared_ptr<OpenSheets> open, std::weak_ptr<SheetWindow> window,
                                           FilePanelSheet panel);

    std::weak_ptr<SheetWindow> window_;
    std::optional<Url> origin_;
    std::optional<Origin> vuOrigin_;
    std::shared_ptr<OpenSheets> open_;
};

} // namespace vu
