// A window's chrome put together: the switcher, the downloads button and the window's commands follow one
// window value.

#include "chrome/WindowChrome.h"

#include "chrome/ChromeFixtures.h"
#include "platform/fake/FakeCommands.h"
#include "platform/fake/FakeToolbarViews.h"
#include "platform/fake/FakeWebDownload.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

TEST(WindowChrome, OneWindowValueDrivesTheSwitcherTheDownloadsAndTheCommands)
{
    test::Directory world;
    world.mac->publish(VuListing::loaded({ test::local("default"), test::local("work") }));
    test::TempDir temp;
    auto downloads = std::make_shared<Downloads>(temp / "Downloads", [](const std::filesystem::path&) { });
    // Declared before `chrome`, whose callbacks refer to it, so it is destroyed after it. The
    // chrome reads and writes the value through these callbacks.
    VuWindow::Value value { Vu::ID::defaultVu() };
    FakeSwitcherView switcherView;
    FakeDownloadsView downloadsView;
    FakeCommandGroup group;
    FakeFileManager files;
    WindowChrome chrome({ .value = { .get = [&] { return value; }, .set = [&](const VuWindow::Value& v) { value = v; } },
                          .directory = world.directory,
                          .downloads = downloads,
                          .page = [] { return nullptr; } },
                        { switcherView, downloadsView, group, files });

    EXPECT_EQ(switcherView.labels.back().name, "default");
    // The choice goes out through `set`, and the commands then have to give the new server without
    // being told separately.
    switcherView.row("work").chosen(RowChoice {});
    EXPECT_EQ(value.vu, Vu::ID::local("work"));
    EXPECT_EQ(chrome.commands()->vu(), Vu::ID::local("work")) << "New Window follows the window's server";

    // A download has to be taken first: it is what makes the button present, and the popover opens
    // from there.
    downloads->take(std::make_shared<FakeWebDownload>());
    EXPECT_TRUE(downloadsView.present);
    // The command reaches the view through the shared downloads model, which records the window
    // whose popover is open by that window's identity.
    EXPECT_TRUE(group.choose("downloads"));
    EXPECT_TRUE(downloads->isShownIn(value.window)) << "the popover of this very window";
    EXPECT_TRUE(downloadsView.shown);
    // The page callback returns null, so there is nothing to reload.
    EXPECT_FALSE(group.enabled("reload"));
}

} // namespace
} // namespace vu
