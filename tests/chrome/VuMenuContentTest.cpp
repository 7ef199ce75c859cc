// The content of the server menus: sections by source, status lines, shared servers, labels of both looks,
// and what choosing a row does.

#include "chrome/VuMenuContent.h"

#include "chrome/ChromeFixtures.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using test::cloud;
using test::local;
using Menu = VuMenuContent::Menu;
using Placement = OpenWindows::Placement;

// A section cut down to what a reader of the menu sees, so that a whole menu can be compared in
// one step. The defaults keep the expected tables short: { "This Computer" } stands for a section
// with no status line, no button and no rows.
struct Shape {
    std::string header;
    std::optional<std::string> status;
    bool signIn = false;
    std::vector<std::string> rows;
    friend bool operator==(const Shape&, const Shape&) = default;
};

// GoogleTest finds this through argument-dependent lookup when a comparison fails, so it has to
// stay in the namespace of Shape. A failed listing that kept one server prints as {This Computer |
// Couldn't list the Vus. | default}; a dash stands for a missing status.
void PrintTo(const Shape& shape, std::ostream* out)
{
    *out << "{" << shape.header << " | " << shape.status.value_or("-") << (shape.signIn ? " (button)" : "") << " |";
    for (const auto& row : shape.rows)
        *out << " " << row;
    *out << "}";
}

// Reduces the sections in their order. Status and rows are read independently, because a failed
// listing can have both. Of a row only the title is kept; subtitles, dots and enabled flags are
// checked through VuMenuLabel::of and list() instead.
std::vector<Shape> shapes(const std::vector<VuMenuContent::Section>& sections)
{
    std::vector<Shape> out;
    for (const auto& section : sections) {
        Shape shape { section.header };
        if (section.status) {
            shape.status = section.status->text;
            // Records just that a sign-in is attached, not which one.
            shape.signIn = section.status->signIn.has_value();
        }
        for (const auto& row : section.rows)
            shape.rows.push_back(row.label.title);
        out.push_back(shape);
    }
    return out;
}

class VuMenuContentTest : public testing::Test {
protected:
    // The sign-in handler counts its calls instead of starting anything. It captures the fixture,
    // so neither the content nor its callbacks may be used after the test has ended.
    VuMenuContent content(VuMenuContent::Pick pick, Menu menu = Menu::dock)
    {
        return VuMenuContent(world.directory, std::move(pick), menu, [this](KestroSignIn) { ++signIns; });
    }
    // A menu whose picks prefer a window that is already open on the server. openWindow only
    // records the value it gets and adds nothing to windows, so a test that expects a window to be
    // reused has to show it there first.
    VuMenuContent openContent(Menu menu = Menu::dock)
    {
        OpenVuAction action {
            .openWindow = [this](const VuWindow::Value& value) { opened.push_back(value); },
            .windows = windows,
        };
        return content(VuMenuContent::Pick { VuMenuContent::Pick::Open { action, Placement::existingOrNew } }, menu);
    }

    test::Directory world;
    int signIns = 0;
    std::shared_ptr<OpenWindows> windows = std::make_shared<OpenWindows>();
    std::vector<VuWindow::Value> opened;
};

TEST_F(VuMenuContentTest, EachSourceGivesItsSectionsByItsListing)
{
    const KestroSignIn signIn { CommandChannel("/nowhere") };
    const struct {
        const char* name;
        VuListing mac, kestro;
        std::string kestroTitle;
        std::vector<Shape> expected;
    } cases[] = {
        { "both loading", VuListing::loading(), VuListing::loading(), "Kestro",
          { { "This Computer", "Looking for Vus…" }, { "Kestro", "Looking for Vus…" } } },
        { "a failed listing keeps its servers", VuListing::failed("gone", { local("default") }), VuListing::notEnabled(),
          "Kestro", { { "This Computer", "Couldn't list the Vus.", false, { "default" } } } },
        { "signed out, organisation unknown", VuListing::loaded({}), VuListing::signedOut(signIn), "Kestro",
          { { "This Computer" }, { "Kestro", "Sign In to Kestro…", true } } },
        { "signed out, organisation known", VuListing::loaded({}), VuListing::signedOut(signIn), "Acme",
          { { "This Computer" }, { "Acme", "Sign In to Acme…", true } } },
        { "an organisation's name with a break is shown on one line", VuListing::loaded({}),
          VuListing::signedOut(signIn), "Acme\nLabs\xC2\x85",
          { { "This Computer" }, { "Acme Labs ", "Sign In to Acme Labs …", true } } },
        { "a server's name with breaks and controls is shown on one line", VuListing::loaded({ local("default") }),
          VuListing::loaded({ [] {
              // Each break or control becomes one space and runs are not collapsed: the carriage
              // return and the line feed give two spaces after "one", the three-byte separator
              // gives a single one after "two", and the control at the end leaves a trailing space
              // in the expected title.
              Vu named = cloud("a");
              named.name = "one\r\ntwo\xE2\x80\xA8three\x7F";
              return named;
          }() }),
          "Acme",
          { { "This Computer", std::nullopt, false, { "default" } },
            { "Acme", std::nullopt, false, { "one  two three " } } } },
        { "unavailable leaves no trace, shared servers included", VuListing::loaded({ local("default") }),
          VuListing::unavailable(), "Kestro", { { "This Computer", std::nullopt, false, { "default" } } } },
        { "shared servers follow their source's section",
          VuListing::loaded({ local("default") }),
          VuListing::loaded({ cloud("a"), cloud("b", Vu::State::running, true), cloud("c") }), "Acme",
          { { "This Computer", std::nullopt, false, { "default" } },
            { "Acme", std::nullopt, false, { "a in the cloud", "c in the cloud" } },
            { "Shared with you", std::nullopt, false, { "b in the cloud" } } } },
    };
    // The cases share the fixture's world, so each one sets both listings and the title again and
    // nothing carries over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.mac->publish(c.mac);
        world.kestro->publish(c.kestro);
        world.kestro->retitle(c.kestroTitle);
        // Comparing whole vectors also fixes the number and order of the sections. In the last
        // case b leaves the Acme section, which keeps a and c in their order, and gets a section
        // of its own right after it.
        EXPECT_EQ(shapes(openContent().sections()), c.expected);
    }
}

TEST_F(VuMenuContentTest, LabelsOfBothLooks)
{
    // The two looks put the state in different places: the dock's subtitle spells it out, while
    // the switcher leaves it to the dot. Case f is running and would otherwise have no subtitle,
    // but gets the same line in both looks because it can't be shown.
    const struct {
        Vu vu;
        std::optional<std::string> dockLine;
        std::optional<std::string> switcherLine;
    } cases[] = {
        { local("a", Vu::State::starting), "Starting…", std::nullopt },
        { local("b", Vu::State::stopped), "Not running", std::nullopt },
        { local("c", Vu::State::notAnswering), "Not answering", std::nullopt },
        { local("d", Vu::State::running), std::nullopt, std::nullopt },
        { local("e", Vu::State::unknown), std::nullopt, std::nullopt },
        { local("f", Vu::State::running, false), "This app can't show this Vu.", "This app can't show this Vu." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vu.name);
        const auto dock = VuMenuLabel::of(c.vu, VuMenuLabel::Look::subtitle);
        EXPECT_EQ(dock.title, c.vu.name);
        EXPECT_EQ(dock.subtitle, c.dockLine);
        // Running and unknown servers have no subtitle in the dock, so the tooltip is where their
        // state can still be read.
        EXPECT_EQ(dock.tooltip, words(c.vu.state));
        EXPECT_FALSE(dock.dot);

        const auto switcher = VuMenuLabel::of(c.vu, VuMenuLabel::Look::dot);
        EXPECT_EQ(switcher.subtitle, c.switcherLine);
        ASSERT_TRUE(switcher.dot);
        EXPECT_EQ(switcher.dot->state, c.vu.state);
        EXPECT_FALSE(switcher.dot->pulses()) << "menu rows never pulse";
    }
}

TEST_F(VuMenuContentTest, AServerThisAppCannotShowIsListedButCannotBeChosen)
{
    world.mac->publish(VuListing::loaded({ local("default"), local("odd", Vu::State::running, false) }));
    // Nothing is published for Kestro here, yet its section still counts towards the two; the
    // servers under test are in the first.
    const auto list = openContent().list();
    ASSERT_EQ(list.size(), 2u);
    ASSERT_EQ(list[0].rows.size(), 2u);
    EXPECT_TRUE(list[0].rows[0].enabled);
    EXPECT_FALSE(list[0].rows[1].enabled);
    EXPECT_EQ(list[0].rows[1].subtitle, "This app can't show this Vu.");
}

TEST_F(VuMenuContentTest, ChoosingInAnOpeningMenuOpensAndSwitchesOnAStoppedLocalServer)
{
    world.mac->publish(VuListing::loaded({ local("work", Vu::State::stopped) }));
    world.kestro->publish(VuListing::loaded({ cloud("a") }));
    // Each value carries a window id besides the server's id. Keeping both values lets the checks
    // below tell a reused window, equal in full, from a new one that shares only the server.
    const VuWindow::Value work { Vu::ID::local("work") }, a { cloud("a").id };
    windows->show(work);
    windows->show(a);
    const auto menu = openContent();
    menu.choose(local("work", Vu::State::stopped), false);
    menu.choose(cloud("a"), true);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], work) << "its existing window";
    EXPECT_EQ(opened[1].vu, a.vu);
    EXPECT_NE(opened[1].window, a.window) << "asked for a new window";
    EXPECT_TRUE(world.localVus->isSwitchedOn("work")) << "choosing a stopped local server switches it on";

    // Without an action, choosing only switches the server on.
    const auto bare = content(VuMenuContent::Pick { VuMenuContent::Pick::Open {} });
    // Switched off again because the first choice left it on; otherwise the last check would hold
    // even if the bare menu did nothing.
    world.localVus->switchOff(Vu::ID::local("work"));
    bare.choose(local("work", Vu::State::stopped), false);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(world.localVus->isSwitchedOn("work"));
}

TEST_F(VuMenuContentTest, TheSwitchersRowsAreCheckedForTheWindowsServerAndHandTheirChoiceOn)
{
    world.mac->publish(VuListing::loaded({ local("default"), local("work") }));
    std::vector<std::pair<Vu::ID, bool>> chosen;
    // With a Window pick the content opens nothing itself: current decides which row is checked,
    // and choose receives the server's id together with the wish for a new window.
    const auto menu = content(VuMenuContent::Pick { VuMenuContent::Pick::Window {
                                  .current = [] { return Vu::ID::local("work"); },
                                  .choose = [&](const Vu::ID& id, bool newWindow) { chosen.emplace_back(id, newWindow); },
                              } },
                              Menu::switcher);
    auto list = menu.list();
    ASSERT_EQ(list[0].rows.size(), 2u);
    EXPECT_FALSE(list[0].rows[0].checked);
    EXPECT_TRUE(list[0].rows[1].checked);
    ASSERT_TRUE(list[0].rows[1].dot);

    list[0].rows[1].chosen(RowChoice {}); // the checked row again: handed on all the same
    list[0].rows[0].chosen(RowChoice { .newWindow = true });
    // The row listed as local("default") hands on the same id that defaultVu() gives.
    EXPECT_EQ(chosen, (std::vector<std::pair<Vu::ID, bool>> { { Vu::ID::local("work"), false },
                                                               { Vu::ID::defaultVu(), true } }));
}

TEST_F(VuMenuContentTest, TheSignInLineStartsABrowserSignIn)
{
    world.kestro->publish(VuListing::signedOut(KestroSignIn { CommandChannel("/nowhere") }));
    // The content is a temporary that is gone after this statement, so the callbacks in the rows
    // have to own what they use.
    const auto list = openContent().list();
    ASSERT_EQ(list.size(), 2u);
    const ListRow& line = list[1].rows.at(0);
    EXPECT_EQ(line.kind, ListRow::Kind::action);
    line.chosen(RowChoice {});
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(list[0].rows.at(0).kind, ListRow::Kind::status) << "This Computer is still loading";
    // A plain status row has no callback, so whoever handles a click has to test chosen before
    // calling it.
    EXPECT_FALSE(list[0].rows.at(0).chosen);
}

} // namespace
} // namespace vu
