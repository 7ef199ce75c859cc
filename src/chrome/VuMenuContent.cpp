/*
 * Turns the directory's sources into menu sections and a chosen row into an action. sections()
 * groups the servers by source, with rows() labelling and checking them, and list() recasts the
 * result as popover rows whose callbacks lead back to choose() and signIn().
 */
#include "chrome/VuMenuContent.h"

#include "base/Overloaded.h"
#include "base/Strings.h"
#include "base/Tr.h"

namespace vu {

bool operator==(const VuMenuLabel& a, const VuMenuLabel& b)
{
    // Two missing dots are equal, one missing dot is a difference, and two present ones are
    // compared by state and pulsing.
    const auto same = [](const std::optional<VuStateDot>& x, const std::optional<VuStateDot>& y) {
        if (!x || !y)
            return x.has_value() == y.has_value();
        return x->state == y->state && x->pulsing == y->pulsing;
    };
    return a.title == b.title && a.subtitle == b.subtitle && a.tooltip == b.tooltip && same(a.dot, b.dot);
}

VuMenuLabel VuMenuLabel::of(const Vu& vu, Look look)
{
    VuMenuLabel label;
    label.title = shownOnOneLine(vu.name);
    // In the dot look the dot carries the state, so a subtitle appears just for a server that
    // can't be shown. The other look puts the state in the tooltip and leaves the subtitle to
    // line().
    if (look == Look::dot) {
        label.dot = VuStateDot { vu.state, false };
        if (!vu.showable)
            label.subtitle = tr("This app can't show this Vu.");
    } else {
        label.tooltip = words(vu.state);
        label.subtitle = line(vu);
    }
    return label;
}

std::optional<std::string> VuMenuLabel::line(const Vu& vu)
{
    // Tested before the state, so a stopped server that can't be shown gets this line and not "Not
    // running".
    if (!vu.showable)
        return tr("This app can't show this Vu.");
    switch (vu.state) {
    case Vu::State::starting:
        return tr("Starting…");
    case Vu::State::stopped:
        return tr("Not running");
    case Vu::State::notAnswering:
        return tr("Not answering");
    case Vu::State::running:
    case Vu::State::unknown:
        return std::nullopt;
    }
    return std::nullopt;
}

VuMenuContent::VuMenuContent(std::shared_ptr<VuDirectory> directory, Pick pick, Menu menu,
                             std::function<void(KestroSignIn)> signIn)
    : directory_(std::move(directory))
    , pick_(std::move(pick))
    , menu_(menu)
    , signIn_(std::move(signIn))
{
}

std::vector<VuMenuContent::Section> VuMenuContent::sections() const
{
    std::vector<Section> sections;
    if (!directory_)
        return sections;
    for (const auto& source : directory_->sources()) {
        const VuListing& listing = source->listing();
        // Such a source is left out altogether, without even a header.
        if (listing.is<VuListing::NotEnabled>() || listing.is<VuListing::Unavailable>())
            continue;
        const std::vector<Vu> vus = directory_->vus(*source);
        // Splits the servers in two while keeping the directory's order within each part.
        std::vector<Vu> own, shared;
        for (const Vu& vu : vus)
            (vu.shared ? shared : own).push_back(vu);

        // The source's own section is added even when it has no rows and no status, so its header
        // still shows, whereas the shared one needs at least one server. Two own servers and one
        // shared make two sections, of two rows and one, both with the same source identity.
        Section first { .source = source->identity(), .header = shownOnOneLine(source->title()) };
        if (listing.is<VuListing::Loading>())
            first.status = Status { tr("Looking for Vus…"), std::nullopt };
        else if (listing.is<VuListing::Failed>())
            first.status = Status { tr("Couldn't list the Vus."), std::nullopt };
        else if (const auto* signedOut = listing.as<VuListing::SignedOut>())
            first.status = Status { tr("Sign In to %@…", { shownOnOneLine(source->title()) }), signedOut->signIn };
        first.rows = rows(own);
        sections.push_back(std::move(first));

        if (!shared.empty())
            sections.push_back(Section { .source = source->identity(), .header = tr("Shared with you"), .rows = rows(shared) });
    }
    return sections;
}

std::vector<VuMenuContent::Row> VuMenuContent::rows(const std::vector<Vu>& vus) const
{
    // Stays empty for a menu that opens servers; an empty optional never equals an id, so no row
    // there is checked.
    std::optional<Vu::ID> current;
    if (const auto* window = std::get_if<Pick::Window>(&pick_.value); window && window->current)
        current = window->current();
    std::vector<Row> rows;
    rows.reserve(vus.size());
    for (const Vu& vu : vus)
        rows.push_back(Row { .vu = vu, .label = VuMenuLabel::of(vu, look(menu_)), .checked = current == vu.id,
                             .enabled = vu.showable });
    return rows;
}

void VuMenuContent::choose(const Vu& vu, bool newWindow) const
{
    // The window callback runs first and LocalVus hears of the choice afterwards, whichever kind
    // of server it is. Since vu is read again after the callback, the caller must keep it alive
    // until then, which list() does by passing a copy of its own.
    std::visit(Overloaded {
                   [&](const Pick::Window& window) {
                       if (window.choose)
                           window.choose(vu.id, newWindow);
                   },
                   [&](const Pick::Open& open) {
                       // A request for a new window overrides the menu's placement: existingOrNew
                       // with newWindow true becomes newWindow.
                       if (open.action)
                           (*open.action)(vu.id, placement(open.placement, newWindow));
                   },
               },
               pick_.value);
    if (directory_ && directory_->localVus())
        directory_->localVus()->picked(vu);
}

void VuMenuContent::signIn(const KestroSignIn& signIn) const
{
    if (signIn_)
        signIn_(signIn);
}

std::vector<ListSection> VuMenuContent::list() const
{
    std::vector<ListSection> list;
    for (Section& section : sections()) {
        ListSection out { .header = section.header };
        if (section.status) {
            // A status with a sign-in becomes a row that can be chosen; one without stays plain
            // text and gets no callback.
            ListRow line { .kind = section.status->signIn ? ListRow::Kind::action : ListRow::Kind::status,
                           .title = section.status->text };
            if (section.status->signIn)
                line.chosen = [self = *this, signIn = *section.status->signIn](RowChoice) {
                    // Copies first: what the choice sets off may replace the list that holds this row.
                    const VuMenuContent content = self;
                    const KestroSignIn chosen = signIn;
                    content.signIn(chosen);
                };
            out.rows.push_back(std::move(line));
        }
        for (Row& row : section.rows) {
            ListRow item { .kind = ListRow::Kind::item, .title = row.label.title, .subtitle = row.label.subtitle,
                           .tooltip = row.label.tooltip, .checked = row.checked, .enabled = row.enabled };
            if (row.label.dot)
                item.dot = statusDot(*row.label.dot);
            // The row carries its own copy of this content and of the server, so it still works
            // after this object is gone; the directory is shared by pointer, not copied.
            item.chosen = [self = *this, vu = row.vu](RowChoice choice) {
                const VuMenuContent content = self;
                const Vu chosen = vu;
                content.choose(chosen, choice.newWindow);
            };
            out.rows.push_back(std::move(item));
        }
        list.push_back(std::move(out));
    }
    return list;
}

StatusDot statusDot(const VuStateDot& dot)
{
    StatusDot out;
    switch (dot.color()) {
    case VuStateColor::green:
        out.color = StatusDot::Color::green;
        break;
    case VuStateColor::gray:
        out.color = StatusDot::Color::gray;
        break;
    case VuStateColor::orange:
        out.color = StatusDot::Color::orange;
        break;
    }
    // Takes the dot's own answer on pulsing, as with its colour and label, so the rules for a
    // state's look stay in VuStateDot.
    out.pulsing = dot.pulses();
    out.label = dot.accessibilityLabel();
    return out;
}

} // namespace vu
