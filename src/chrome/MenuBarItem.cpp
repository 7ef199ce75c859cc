/*
 * Builds the status item's look and menu from the directory, the local servers, the account, the
 * updater and background mode. start() follows those that are present; their changes go through
 * changed(), which gathers a burst into one build() on the main loop. Whether the item is shown
 * takes a path of its own, straight from the user default. Entries that act on a server carry its
 * ID and look the server up again when chosen, so an entry drawn earlier acts on the present
 * state.
 */
#include "chrome/MenuBarItem.h"

#include "base/AppNotifications.h"
#include "base/MainLoop.h"
#include "base/Strings.h"
#include "base/Tr.h"
#include "chrome/VuStateDot.h"

#include <utility>

namespace vu {

namespace {

using Kind = StatusMenuEntry::Kind;

StatusMenuEntry header(std::string title) { return { .kind = Kind::header, .label = std::move(title) }; }
// A line of text: an action that is disabled and has nothing to run.
StatusMenuEntry plain(std::string text) { return { .kind = Kind::action, .label = std::move(text), .enabled = false }; }
StatusMenuEntry command(std::string title, bool enabled, std::function<void()> chosen)
{
    return { .kind = Kind::action, .label = std::move(title), .enabled = enabled, .chosen = std::move(chosen) };
}

} // namespace

std::shared_ptr<MenuBarItem> MenuBarItem::make(Models models, Open open, SignIn signIn, StatusItem& item,
                                               std::string appName)
{
    auto self = std::make_shared<MenuBarItem>(std::move(models), std::move(open), std::move(signIn), item,
                                              std::move(appName));
    // Needs the shared_ptr made above, since start() hands out weak pointers to this object.
    self->start();
    return self;
}

MenuBarItem::MenuBarItem(Models models, Open open, SignIn signIn, StatusItem& item, std::string appName)
    : models_(std::move(models)), open_(std::move(open)), signIn_(std::move(signIn)), item_(item),
      appName_(std::move(appName))
{
}

MenuBarItem::~MenuBarItem()
{
    // Each closure holds its source, or a copy of its unfollow function, so this works whatever
    // else has been released by now.
    for (auto& unfollow : unfollows_)
        unfollow();
    item_.menuOpening = nullptr;
    item_.menuClosed = nullptr;
    item_.setShown(false);
}

void MenuBarItem::start()
{
    std::weak_ptr<MenuBarItem> weak = weak_from_this();
    // Copied into each follower below. It holds the object weakly, so a source that outlives the
    // item calls into nothing.
    auto changed = [weak] {
        if (auto self = weak.lock())
            self->changed();
    };
    auto& m = models_;
    auto directory = m.directory;
    auto token = directory->follow(changed);
    unfollows_.push_back([directory, token] { directory->unfollow(token); });
    for (auto& source : directory->sources()) {
        auto sourceToken = source->follow(changed);
        unfollows_.push_back([source, sourceToken] { source->unfollow(sourceToken); });
    }
    auto localVus = m.localVus;
    auto localToken = localVus->follow([changed](const Vu::ID&, const LocalVuState&) { changed(); });
    unfollows_.push_back([localVus, localToken] { localVus->unfollow(localToken); });
    if (auto kestro = m.kestro) {
        auto kestroToken = kestro->follow(changed);
        unfollows_.push_back([kestro, kestroToken] { kestro->unfollow(kestroToken); });
    }
    if (m.background.followApproval) {
        auto approvalToken = m.background.followApproval([changed](const bool&) { changed(); });
        // Copies the function, which may be empty even where following is offered; hence the check
        // before the call.
        unfollows_.push_back([unfollow = m.background.unfollowApproval, approvalToken] {
            if (unfollow)
                unfollow(approvalToken);
        });
    }
    if (m.updates && m.updates->follow) {
        auto updatesToken = m.updates->follow(changed);
        unfollows_.push_back([unfollow = m.updates->unfollow, updatesToken] {
            if (unfollow)
                unfollow(updatesToken);
        });
    }
    if (auto defaults = m.defaults) {
        // The other half of the Show in Panel switch, which only writes the key: the item appears
        // or goes when the store reports the change, whoever made it.
        auto defaultsToken = defaults->follow([weak](const std::string& key) {
            auto self = weak.lock();
            if (self && key == AppCommands::showsMenuBarItemKey)
                self->item_.setShown(showsMenuBarItem(*self->models_.defaults));
        });
        unfollows_.push_back([defaults, defaultsToken] { defaults->unfollow(defaultsToken); });
    }
    item_.menuOpening = [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // A menu of the app opening is when the account and the login item are read afresh.
        self->menuOpen_ = true;
        // Posted before build(), so whatever the handlers update at once is already in the menu.
        // Results that come later arrive through changed().
        post(AppNotification::menuDidBeginTracking);
        if (auto alive = weak.lock())
            alive->build();
    };
    item_.menuClosed = [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->highlight_.set(std::nullopt);
        // The exchange pairs the two notifications: a close without an opening before it, or a
        // second close in a row, posts nothing.
        if (std::exchange(self->menuOpen_, false))
            post(AppNotification::menuDidEndTracking);
    };
    build();
    // Last, so the item has its look and menu before it can appear. Without a defaults store it is
    // shown.
    item_.setShown(!m.defaults || showsMenuBarItem(*m.defaults));
}

void MenuBarItem::changed()
{
    // Three changes in a row lead to one build: the first posts it, the other two find the flag
    // set and return.
    if (buildPending_)
        return;
    buildPending_ = true;
    postToMain([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            // Cleared before build(), so a change that the build itself sets off posts another one
            // and is not lost.
            self->buildPending_ = false;
            self->build();
        }
    });
}

void MenuBarItem::build()
{
    item_.setLook(look());
    item_.setMenu(items());
}

StatusItemLook MenuBarItem::look() const
{
    std::string text;
    for (const Vu& vu : models_.directory->vus()) {
        if (!isOn(vu.state))
            continue;
        if (!text.empty())
            text += '\n';
        // One line for each server that is on. The name is brought onto one line first, since a
        // line break in it would look like another server.
        text += shownOnOneLine(vu.name) + ": " + words(vu.state);
    }
    // Each line holds at least ": ", so the text is empty exactly when no server is on and can
    // double as the flag.
    bool anyOn = !text.empty();
    return {
        .iconName = anyOn ? "com.mollwick.vu-drem-running-symbolic" : "com.mollwick.vu-drem-symbolic",
        .tooltipTitle = appName_,
        .tooltipText = anyOn ? text : tr("No Vu is running."),
    };
}

std::vector<StatusMenuEntry> MenuBarItem::items() const
{
    std::vector<Section> sections;
    for (auto& source : models_.directory->sources()) {
        // The account's source gets its section whatever the state of its listing, because that
        // section holds the sign-in and sign-out entries. Other sources appear only while their
        // listing is loading, loaded or failed.
        if (source->identity() == models_.account) {
            sections.push_back(accountSection(*source));
            continue;
        }
        const auto& listing = source->listing();
        if (listing.is<VuListing::Loaded>() || listing.is<VuListing::Failed>() || listing.is<VuListing::Loading>()) {
            Section section { header(shownOnOneLine(source->title())) };
            auto servers = listed(*source);
            section.insert(section.end(), servers.begin(), servers.end());
            sections.push_back(std::move(section));
        }
    }

    std::weak_ptr<MenuBarItem> weak = const_cast<MenuBarItem*>(this)->weak_from_this();
    Section tail;
    if (const auto& updates = models_.updates) {
        // An absent query counts as no, here and for canCheck and ready below.
        const bool downloading = updates->downloading && updates->downloading();
        tail.push_back(command(downloading ? tr("Downloading Update…") : tr("Check for Updates…"),
                               updates->canCheck && updates->canCheck(), updates->check));
        if (updates->ready && updates->ready())
            tail.push_back(command(tr("Restart to Update"), true, updates->restart));
    }
    const auto& background = models_.background;
    // The entry is left out while no approval is needed, whereas the app's menu keeps the command
    // and disables it.
    if (background.loginItemNeedsApproval && background.loginItemNeedsApproval())
        tail.push_back(command(tr("Allow %@ to Open at Login…", { appName_ }), true, background.openLoginItemsSettings));
    if (!tail.empty())
        sections.push_back(std::move(tail));
    auto quit = command(tr("Quit %@", { appName_ }), true, background.quitChosen);
    // The same keys as "<Control>q" in the shortcut table of AppCommands, written as a list here;
    // change both together.
    quit.shortcut = { "Control", "q" };
    sections.push_back({ std::move(quit) });

    std::vector<StatusMenuEntry> items;
    for (auto& section : sections) {
        // The list is empty only before the first section, since each section has at least one
        // entry. So separators stand between sections, and none comes first, last or twice in a
        // row.
        if (!items.empty())
            items.push_back(StatusMenuEntry::separatorEntry());
        items.insert(items.end(), std::make_move_iterator(section.begin()), std::make_move_iterator(section.end()));
    }
    return items;
}

MenuBarItem::Section MenuBarItem::accountSection(const VuSource& source) const
{
    Section section { header(shownOnOneLine(source.title())) };
    // Needs models_.kestro to be set whenever a source of the directory has the identity in
    // models_.account.
    const auto& account = models_.kestro->account();
    if (const auto* signedIn = account.as<KestroAccountSignInMachine::Account::SignedIn>()) {
        section.push_back(plain(tr("Signed in to Kestro · %@", { shownOnOneLine(signedIn->organization) })));
        auto servers = listed(source);
        section.insert(section.end(), servers.begin(), servers.end());
        // Captures the account and not this object, so the entry works without a look-up.
        section.push_back(command(tr("Sign Out of Kestro"), true, [kestro = models_.kestro] { kestro->signOut(); }));
    } else {
        // Enabled only when signed out. In any other state than signed in, the entry stays visible
        // but cannot be chosen, so a second sign-in does not start from here.
        section.push_back(command(tr("Sign In to Kestro…"), account.is<KestroAccountSignInMachine::Account::SignedOut>(),
                                  [signIn = signIn_, kestro = models_.kestro] {
                                      if (signIn)
                                          signIn(kestro->signIn());
                                  }));
    }
    return section;
}

MenuBarItem::Section MenuBarItem::listed(const VuSource& source) const
{
    Section section;
    // The note goes above the servers and does not replace them: those the directory still holds
    // for this source are listed below it.
    if (source.listing().is<VuListing::Loading>())
        section.push_back(plain(tr("Looking for Vus…")));
    else if (source.listing().is<VuListing::Failed>())
        section.push_back(plain(tr("Couldn't list the Vus.")));
    auto servers = models_.directory->vus(source);
    bool anyShared = false;
    // Two passes keep the directory's order within each group. With A, B shared and C, the section
    // reads A, C, the heading, B.
    for (const Vu& vu : servers) {
        if (vu.shared)
            anyShared = true;
        else
            rows(section, vu);
    }
    if (anyShared) {
        section.push_back(header(tr("Shared with you")));
        for (const Vu& vu : servers)
            if (vu.shared)
                rows(section, vu);
    }
    return section;
}

// A server's row, and under it the switch of a local server. The panel's menu items hold a label and at
// most a check mark each, so the switch is an item of its own, labelled with the server's state.
void MenuBarItem::rows(Section& section, const Vu& vu) const
{
    auto row = VuMenuRow::of(vu.id, *models_.directory, *models_.localVus, highlight_);
    std::weak_ptr<MenuBarItem> weak = const_cast<MenuBarItem*>(this)->weak_from_this();
    // Both entries of a server share its ID, so the prefixes "row " and "switch " keep their keys
    // apart.
    std::string key = vu.id.describe();
    std::string label = row.name;
    if (row.cannotShow)
        label += " — " + VuMenuRow::cannotShowText();
    // The callback copies the ID, because vu refers into a list that is gone by the time the entry
    // is chosen.
    section.push_back({ .kind = Kind::action, .key = "row " + key, .label = label, .enabled = row.enabled,
                        .description = row.stateWords, .chosen = [weak, id = vu.id] {
                            if (auto self = weak.lock())
                                self->pick(id);
                        } });
    if (const auto& toggle = row.toggle) {
        section.push_back({ .kind = Kind::toggle, .key = "switch " + key, .label = row.stateWords,
                            .enabled = toggle->enabled, .on = toggle->on, .description = toggle->help.value_or(""),
                            .chosen = [weak, id = vu.id] {
                                if (auto self = weak.lock())
                                    self->flip(id);
                            } });
    }
}

void MenuBarItem::flip(const Vu::ID& id)
{
    // Made afresh, so the switch turns from the server's present state and not from the one drawn
    // in the menu. If the server has lost its switch since, nothing happens.
    auto row = VuMenuRow::of(id, *models_.directory, *models_.localVus, highlight_);
    if (row.toggle)
        row.switched(!row.toggle->on, *models_.localVus);
}

void MenuBarItem::pick(const Vu::ID& id)
{
    // The server may have left the directory since the menu was built; then the choice is dropped.
    auto vu = models_.directory->vu(id);
    if (!vu)
        return;
    // Asked again here, because the state that enabled the entry may have changed since.
    if (!VuMenuRow::opens(*vu, models_.localVus->start(id) != nullptr))
        return;
    // The panel holds no modifier keys for the app: a chosen server opens in its window, or a new one.
    if (open_)
        open_(id, OpenWindows::Placement::existingOrNew);
    // Reached only for a server that may open, after the request to open it, and also when no
    // open_ was given.
    models_.localVus->picked(*vu);
}

} // namespace vu
