#include "shell/VuAppDelegate.h"

#include "base/Log.h"
#include "base/Paths.h"
#include "chrome/SignOutAlert.h"
#include "shell/BackgroundAlert.h"
#include "directory/KestroSource.h"
#include "runtime/RuntimeCopies.h"
#include "directory/ThisMacSource.h"
#include "runtime/VuDremCommand.h"

namespace vu {

namespace {

constexpr Duration thisMacDeadline = std::chrono::seconds(10);

AppAlert keepRunningAlert()
{
    const auto question = BackgroundAlert::alert();
    AppAlert alert;
    alert.messageText = question.messageText;
    alert.informativeText = question.informativeText;
    for (const auto& title : question.buttons)
        alert.buttons.push_back(AlertButton { .title = title });
    alert.suppressionButton = question.suppression;
    return alert;
}

} // namespace

std::shared_ptr<VuAppDelegate> VuAppDelegate::forApp(Desktop desktop, Installation installation)
{
    // One keeper of runtime copies serves the local servers and the vu-drem command alike.
    auto copies = RuntimeCopies::forApp();
    auto payload = RuntimeCopies::payload(desktop.bundle);
    if (!payload)
        log::error(LogCategory::app, "app: no runtime payload in {}", desktop.bundle.resources.string());
    auto localVus = LocalVus::forApp(desktop.defaults, payload, copies);
    auto command = VuDremCommand::forApp(payload, copies, desktop.bundle);
    auto thisMac = std::make_shared<ThisMacSource>(command, homeFolder(), desktop.defaults, thisMacDeadline);
    // The default server's channel is the one every Kestro command and look-up goes through.
    auto kestro = std::make_shared<KestroSource>(localVus->defaultVu()->channel());
    return make(std::move(desktop), std::move(installation), Servers { localVus, thisMac, kestro });
}

std::shared_ptr<VuAppDelegate> VuAppDelegate::make(Desktop desktop, Installation installation, Servers servers)
{
    auto delegate = std::make_shared<VuAppDelegate>(std::move(desktop), std::move(installation));
    delegate->build(std::move(servers));
    return delegate;
}

VuAppDelegate::VuAppDelegate(Desktop desktop, Installation installation)
    : desktop_(std::move(desktop)), installation_(std::move(installation)), scheme_(desktop_.bundle.identifier)
{
}

VuAppDelegate::~VuAppDelegate() = default;

void VuAppDelegate::build(Servers servers)
{
    localVus_ = std::move(servers.localVus);
    windowOpener_ = std::make_shared<WindowOpener>();
    // This machine first: it wins every merge and heads every menu.
    directory_ = VuDirectory::make({ servers.thisMac, servers.kestro }, localVus_);

    std::weak_ptr<VuAppDelegate> weak = weak_from_this();
    Background::Desktop desktop {
        .closeWindows =
            [weak] {
                if (auto self = weak.lock(); self && self->windows_)
                    self->windows_->closeAll();
            },
        // No dock here: a hidden app is one with no window, which closeWindows sees to.
        .dock = [](bool) { },
        .activate =
            [weak] {
                if (auto self = weak.lock(); self && self->windows_)
                    self->windows_->presentLatest();
            },
        .terminate =
            [weak] {
                if (auto self = weak.lock())
                    self->terminate();
            },
    };
    keepRunningWindow_ = std::make_unique<AlertWindow>(*desktop_.alerts);
    auto ask = [weak](Background::Answer answer) {
        if (auto self = weak.lock())
            self->ask(std::move(answer));
    };
    background_ = Background::make(
        Background::Actions::app(directory_, localVus_, std::move(desktop), std::move(ask), *desktop_.clock),
        desktop_.defaults);
    openWindows_ = std::make_shared<OpenWindows>();

    std::weak_ptr<Background> background = background_;
    auto windowOpening = [background] {
        if (auto alive = background.lock())
            alive->windowOpening();
    };
    auto anyWindowVisible = [weak] {
        auto self = weak.lock();
        return self && self->windows_ && self->windows_->count() > 0;
    };
    // A link that opened nothing leaves a start with links without any window: that is the last window
    // gone, so the app does what it does then rather than linger with nothing on screen.
    auto stepBack = [weak] {
        if (auto self = weak.lock())
            self->windowClosed();
    };
    linkOpener_ = LinkOpener::make(localVus_->defaultVu(), directory_, scheme_,
                                   LinkOpener::Actions::app(windowOpener_, openWindows_, std::move(windowOpening),
                                                            std::move(anyWindowVisible), std::move(stepBack)));
    std::weak_ptr<LinkOpener> links = linkOpener_;
    linkReceiver_ = [links](std::vector<std::string> urls) {
        if (auto opener = links.lock())
            opener->receive(urls);
    };

    signOutAlert_ = std::make_shared<SignOutAlert>(std::make_unique<AlertWindow>(*desktop_.alerts));
    std::weak_ptr<SignOutAlert> signOut = signOutAlert_;
    kestroAccount_ = KestroAccountSignIn::make(localVus_->defaultVu()->channel(),
                                               [signOut](std::function<void(bool)> completion) {
                                                   if (auto alert = signOut.lock())
                                                       alert->confirm(std::move(completion));
                                               });
    downloads_ = std::make_shared<Downloads>();

    // The account is read as soon as the server that holds it answers, each time it does.
    std::weak_ptr<KestroAccountSignIn> account = kestroAccount_;
    localVus_->follow([account](const Vu::ID& id, const LocalVuState& state) {
        if (id != Vu::ID::defaultVu())
            return;
        if (!state.is(LocalVuState::Kind::attached) && !state.is(LocalVuState::Kind::started))
            return;
        if (auto signIn = account.lock())
            signIn->defaultVuCameUp();
    });
    accountSource_ = std::move(servers.kestro);
}

void VuAppDelegate::attach(std::shared_ptr<AppWindows> windows)
{
    windows_ = std::move(windows);
    std::weak_ptr<VuAppDelegate> weak = weak_from_this();
    windows_->onClosed([weak] {
        if (auto self = weak.lock())
            self->windowClosed();
    });
}

void VuAppDelegate::detach()
{
    windowOpener_->set({});
    if (auto windows = std::exchange(windows_, {}))
        windows->onClosed({});
}

void VuAppDelegate::receiveLinks(std::function<void(std::vector<std::string>)> receiver)
{
    linkReceiver_ = std::move(receiver);
    if (!waitingLinks_.empty() && linkReceiver_)
        linkReceiver_(std::exchange(waitingLinks_, {}));
}

void VuAppDelegate::launched(bool login)
{
    if (std::exchange(launched_, true) || quitting_)
        return;
    login_ = login;
    log::info(LogCategory::app, "app: launched{}", login ? " at login" : "");
    // The menu bar item is made here, before background mode hears of the launch.
    background_->launched(login, localVus_->anySwitchedOn());
    if (quitting_)
        return;
    // The move check decides whether the updater runs; the servers start only once it has settled.
    std::weak_ptr<VuAppDelegate> weak = weak_from_this();
    auto settle = [weak, once = std::make_shared<bool>(false)](bool startUpdater) {
        if (std::exchange(*once, true))
            return;
        if (auto self = weak.lock())
            self->settled(startUpdater);
    };
    if (installation_.atLaunch)
        installation_.atLaunch(std::move(settle));
    else
        settle(true);
}

void VuAppDelegate::settled(bool startUpdater)
{
    if (quitting_)
        return;
    if (quitWaitsForMove_) {
        terminate();
        return;
    }
    if (startUpdater && installation_.startUpdater)
        installation_.startUpdater();
    localVus_->launched(login_);
    directory_->launched();
}

void VuAppDelegate::activated()
{
    if (quitting_)
        return;
    if (!std::exchange(activatedOnce_, true)) {
        // Part of the launch. A login start shows no window: it serves in the background or has quit.
        if (login_)
            return;
        if (!installation_.afterOffer) {
            openFirstWindows();
            return;
        }
        waitingForOffer_ = true;
        installation_.afterOffer([weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || !std::exchange(self->waitingForOffer_, false) || self->quitting_)
                return;
            self->openFirstWindows();
        });
        return;
    }
    reopened();
}

void VuAppDelegate::openFirstWindows()
{
    if (restoreWindows() == 0 && windows_)
        windows_->open(VuWindow::Value(Vu::ID::defaultVu()));
}

std::size_t VuAppDelegate::restoreWindows()
{
    if (!windows_ || windows_->count() > 0)
        return windows_ ? windows_->count() : 0;
    return windows_->restore();
}

void VuAppDelegate::reopened()
{
    log::info(LogCategory::app, "app: started again");
    background_->reopened();
    // The first windows open once the move offer is answered.
    if (waitingForOffer_)
        return;
    const auto& phase = background_->machine().phase();
    if (!windows_ || phase.is<BackgroundPhase::Stopping>() || phase.is<BackgroundPhase::Ending>())
        return;
    if (!windows_->presentLatest())
        windows_->open(VuWindow::Value(Vu::ID::defaultVu()));
}

void VuAppDelegate::opened(std::vector<std::string> links)
{
    if (quitting_)
        return;
    // A start with links brings back the windows open at the last quit as any start does; the links stand in
    // for the default window only. Restoring before the links open keeps a link's window from being stored
    // over the list first.
    if (!std::exchange(activatedOnce_, true) && !login_)
        restoreWindows();
    log::info(LogCategory::app, "app: links received: {}", links.size());
    if (linkReceiver_) {
        linkReceiver_(std::move(links));
        return;
    }
    waitingLinks_.insert(waitingLinks_.end(), std::make_move_iterator(links.begin()),
                         std::make_move_iterator(links.end()));
}

void VuAppDelegate::quitAsked()
{
    if (quitting_)
        return;
    if (!launched_) {
        terminate();
        return;
    }
    if (!std::exchange(quitAsked_, true)) {
        log::info(LogCategory::app, "app: asked to quit");
        background_->quitChosen();
        return;
    }
    background_->quitNow();
}

void VuAppDelegate::windowClosed()
{
    if (quitting_ || !windows_ || windows_->count() > 0)
        return;
    if (background_->lastWindowClosed())
        terminate();
}

void VuAppDelegate::ask(Background::Answer answer)
{
    std::weak_ptr<VuAppDelegate> weak = weak_from_this();
    keepRunningWindow_->show(keepRunningAlert(), [weak, answer = std::move(answer)](AlertResponse response,
                                                                                    bool suppressed) {
        // An alert that went without a button counts as the second one: nothing is kept that was not chosen.
        const auto button = response.rawValue >= AlertResponse::firstButtonValue
            ? std::size_t(response.rawValue - AlertResponse::firstButtonValue)
            : std::size_t(1);
        BackgroundAlert::answered(answer, button, suppressed);
        // A request to quit that the answer left running is over: the next one asks again rather than quits
        // at once. While the servers stop, another request still quits now.
        if (auto self = weak.lock()) {
            const auto& phase = self->background_->machine().phase();
            if (!phase.is<BackgroundPhase::Stopping>() && !phase.is<BackgroundPhase::Ending>())
                self->quitAsked_ = false;
        }
    });
}

void VuAppDelegate::terminate()
{
    if (quitting_)
        return;
    // A move that succeeds quits the app itself; one that fails settles the launch, and the quit goes on then.
    if (isMoving()) {
        if (!std::exchange(quitWaitsForMove_, true))
            log::info(LogCategory::app, "app: the quit waits for the move to end");
        return;
    }
    quitting_ = true;
    if (windows_)
        windows_->quitting();
    log::info(LogCategory::app, "app: quitting");
    if (desktop_.terminate)
        desktop_.terminate();
}

} // namespace vu
