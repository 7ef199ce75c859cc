#pragma once
// The page's dialog presenter: its JavaScript alerts, confirms and prompts and its file-input panels shown as
// sheets on the window that shows the page, the user's answer handed back to the page. A dialog raised by an
// embedded frame from another origin gets a heading naming that origin, so that nobody takes it for the
// server page's own words. Every sheet still open is answered with a cancel when the page commits a
// navigation or moves to another window or to none.
//
// A page that raises dialog after dialog (an alert in an endless loop) would keep the user answering for
// ever: once it has raised more than kMostDialogs alerts, confirms and prompts within kFloodSpan, every later
// one is answered at once as cancelled, without a sheet, until the page navigates.

#include "base/Clock.h"
#include "base/Origin.h"
#include "base/Url.h"
#include "platform/SheetWindow.h"
#include "platform/WebDialogs.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu {

class PageDialogs final : public DialogPresenter {
public:
    static constexpr std::size_t kMostDialogs = 3;
    static constexpr Duration kFloodSpan = std::chrono::seconds(10);

    // The flood rule reads the time on `clock`.
    explicit PageDialogs(Clock& clock = Clock::continuous());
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
    // The page committed a navigation: its new document may raise dialogs again.
    void navigated();
    // Whether the page's dialogs are being answered as cancelled for raising too many.
    bool silenced() const { return silenced_; }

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

    // Whether a script dialog asked now may be shown; counts it when it may.
    bool admits();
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
    Clock& clock_;
    // When the dialogs shown within the last kFloodSpan were asked, oldest first.
    std::deque<Instant> recent_;
    bool silenced_ = false;
};

} // namespace vu
