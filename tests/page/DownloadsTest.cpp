/*
 * Checks how a download list picks destination paths, keeps its items, tracks the window its
 * popover is shown in and takes downloads from pages. A fake download plays the engine's part:
 * take() puts it in the list, askDestination() makes its item choose a file, and finish() or
 * fail() ends it. Names come from two sources, the files on disk and the running items, so several
 * tests ask for the same name again after changing one of them. The fixture's folder is not
 * created up front; the first request for a destination makes it.
 */
#include "page/Downloads.h"

#include "base/Log.h"
#include "platform/fake/FakeWebDownload.h"
#include "platform/fake/FakeWebPage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace vu {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the file is on disk when this
// returns. Opening fails silently when the parent directory is missing, so the folder must exist
// first.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// The string constructor repeats a single char, which cannot build a name from two-byte
// characters. 150 times "\xC3\xA9" is 300 bytes; with ".pdf" kept, a 255-byte name leaves 251
// bytes, which hold 125 whole characters, so the name ends up 254 bytes long.
std::string repeated(std::string_view text, int times)
{
    std::string made;
    for (int i = 0; i < times; ++i)
        made += text;
    return made;
}

// Members are built in the order declared: folder needs temp, and the list needs folder. The
// list's callback writes to announced through this, so announced is declared before the list.
struct DownloadsTest : ::testing::Test {
    test::TempDir temp;
    fs::path folder = temp / "Downloads";
    std::vector<fs::path> announced;
    std::shared_ptr<Downloads> list = std::make_shared<Downloads>(
        folder, [this](const fs::path& file) { announced.push_back(file); });

    // A download of the list that has chosen `name` and is still writing it.
    std::pair<std::shared_ptr<FakeWebDownload>, std::shared_ptr<Download>> running(const std::string& name)
    {
        auto download = std::make_shared<FakeWebDownload>();
        list->take(download);
        // The list puts the newest item first, so front() is the one just taken, however many were
        // taken before.
        auto item = list->items().front();
        (void)test::runTask(download->askDestination({}, name));
        // Both sides are handed back: the fake to end the download as the engine would, the item
        // to see what the list made of it.
        return { download, item };
    }
};

TEST_F(DownloadsTest, ChoosesTheSuggestedNameOrTheFirstFreeNumberedOne)
{
    // The names in onDisk are created before the question is asked, and chosen is relative to the
    // folder.
    struct Case {
        std::string suggested;
        std::vector<std::string> onDisk;
        std::string chosen;
    };
    // Numbers start at 2 and go before the extension; the first free one wins, even when a higher
    // one is taken. ".tar.gz" counts as one extension in either case, unless nothing would be left
    // before it. A name may have 255 bytes: 251 + 4 for ".pdf", or 249 + 2 + 4 once " 2" is added.
    // With "a." and 300 letters the long tail itself is cut, to 2 + 253.
    const Case cases[] = {
        { "report.pdf", {}, "report.pdf" },
        { "report.pdf", { "report.pdf" }, "report 2.pdf" },
        { "report.pdf", { "report.pdf", "report 2.pdf" }, "report 3.pdf" },
        { "report.pdf", { "report.pdf", "report 3.pdf" }, "report 2.pdf" },
        { "archive.tar.gz", { "archive.tar.gz" }, "archive 2.tar.gz" },
        { "ARCHIVE.TAR.GZ", { "ARCHIVE.TAR.GZ" }, "ARCHIVE 2.TAR.GZ" },
        { "x.tar", { "x.tar" }, "x 2.tar" },
        { ".tar.gz", { ".tar.gz" }, ".tar 2.gz" },
        { ".profile", { ".profile" }, ".profile 2" },
        { "README", { "README" }, "README 2" },
        { "a.b.c", { "a.b.c" }, "a.b 2.c" },
        { "name.", { "name." }, "name 2." },
        { "Report.pdf", { "report.pdf" }, "Report.pdf" }, // case matters
        { "r\xC3\xA9sum\xC3\xA9.pdf", { "r\xC3\xA9sum\xC3\xA9.pdf" }, "r\xC3\xA9sum\xC3\xA9 2.pdf" },
        { "../notes.txt", {}, ".._notes.txt" }, // one name inside the folder, never a path
        { "a/b.txt", { "a_b.txt" }, "a_b 2.txt" },
        // No name at all takes the fallback, numbered like any other.
        { "", {}, "download" },
        { ".", {}, "download" },
        { "..", { "download" }, "download 2" },
        // Too long for the file system: shortened in the base, on a character boundary, keeping the extension.
        { std::string(300, 'a') + ".pdf", {}, std::string(251, 'a') + ".pdf" },
        { std::string(300, 'a') + ".pdf", { std::string(251, 'a') + ".pdf" }, std::string(249, 'a') + " 2.pdf" },
        { repeated("\xC3\xA9", 150) + ".pdf", {}, repeated("\xC3\xA9", 125) + ".pdf" },
        { "a." + std::string(300, 'x'), {}, "a." + std::string(253, 'x') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        // A fresh directory for each case, so that files of one case do not take names in the
        // next.
        test::TempDir here;
        Downloads downloads(here.path(), {});
        for (const auto& name : c.onDisk)
            touch(here / name);
        EXPECT_EQ(downloads.destination(c.suggested), here / c.chosen);
    }
}

TEST_F(DownloadsTest, AnythingOnDiskTakesTheNameAFolderAndADanglingLinkIncluded)
{
    // This also makes the Downloads folder itself, which the link below needs.
    fs::create_directories(folder / "data");
    // fs::exists() follows links and reports false for this one, so a check built on it alone
    // would hand out a name that is already taken.
    fs::create_symlink(temp / "nowhere", folder / "link");
    EXPECT_EQ(list->destination("data"), folder / "data 2");
    EXPECT_EQ(list->destination("link"), folder / "link 2");
}

TEST_F(DownloadsTest, LeavesRoomForWhatTheEngineAddsToTheNameWhileWriting)
{
    // 255 bytes less the 11 reserved leaves 244, and ".pdf" takes 4 of them, so 240 letters
    // remain. The reserve only limits the length and does not show in the result.
    EXPECT_EQ(list->destination(std::string(300, 'a') + ".pdf", 11), folder / (std::string(240, 'a') + ".pdf"));
    EXPECT_EQ(list->destination("short.pdf", 11), folder / "short.pdf");
}

TEST_F(DownloadsTest, MakesTheFolderWhenMissing)
{
    EXPECT_EQ(list->destination("a.txt"), folder / "a.txt");
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(DownloadsTest, ARunningDownloadsNameIsTakenBeforeItsFileExistsAnEndedOnesOnlyOnDisk)
{
    auto [first, item] = running("report.pdf");
    ASSERT_EQ(item->file(), folder / "report.pdf");
    // Nothing is on disk yet, so only the running item can be what holds the name.
    ASSERT_FALSE(fs::exists(folder / "report.pdf"));
    EXPECT_EQ(list->destination("report.pdf"), folder / "report 2.pdf");

    first->finish(); // finished, but nothing was written
    EXPECT_EQ(list->destination("report.pdf"), folder / "report.pdf");
    touch(folder / "report.pdf");
    // The same answer as while the download ran: asking for a destination reserves nothing by
    // itself.
    EXPECT_EQ(list->destination("report.pdf"), folder / "report 2.pdf");
}

TEST_F(DownloadsTest, WithoutAFolderEveryDownloadFailsSilently)
{
    // Capturing starts before the list is made, so the silence covers its construction too.
    LogCapture log;
    auto downloads = std::make_shared<Downloads>(std::nullopt, Downloads::Finished {});
    auto download = std::make_shared<FakeWebDownload>();
    downloads->take(download);
    EXPECT_EQ(test::runTask(download->askDestination({}, "a.txt")), std::nullopt);
    EXPECT_TRUE(downloads->items().front()->state().is<Download::State::Failed>());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(DownloadsTest, AFolderThatCannotBeMadeIsLoggedAndTheDownloadFails)
{
    // A regular file where a parent directory should be makes creating the folder fail with
    // ENOTDIR, whatever rights the test runs with.
    touch(temp / "file");
    auto downloads = std::make_shared<Downloads>(temp / "file" / "Downloads", Downloads::Finished {});
    auto download = std::make_shared<FakeWebDownload>();
    downloads->take(download);
    LogCapture log;
    EXPECT_EQ(test::runTask(download->askDestination({}, "a.txt")), std::nullopt);
    EXPECT_TRUE(downloads->items().front()->state().is<Download::State::Failed>());
    // Must stop the test when it fails, because the next checks index the first message.
    ASSERT_EQ(log.messages(LogCategory::window).size(), 1u);
    EXPECT_TRUE(log.messages(LogCategory::window)[0].starts_with("no Downloads folder: file(ENOTDIR, "))
        << log.messages(LogCategory::window)[0];
    EXPECT_EQ(log.lines()[0].level, LogLevel::error);
}

TEST_F(DownloadsTest, TakesNewestFirstAndTellsOfEveryRealChange)
{
    EXPECT_FALSE(list->canClear()); // empty
    int changes = 0;
    list->itemsChanged.follow([&] { ++changes; });
    auto a = std::make_shared<FakeWebDownload>();
    auto b = std::make_shared<FakeWebDownload>();
    list->take(a);
    list->take(b);
    ASSERT_EQ(list->items().size(), 2u);
    EXPECT_EQ(list->items()[0]->download(), b);
    EXPECT_EQ(list->items()[1]->download(), a);
    // Taking a download also makes the new item its delegate; that is how the engine's questions
    // reach the item.
    EXPECT_EQ(a->delegate(), list->items()[1]);
    EXPECT_TRUE(list->items()[0]->state().is<Download::State::Starting>());
    EXPECT_EQ(changes, 2);

    EXPECT_EQ(list->items()[0]->name(), ""); // no destination yet
    EXPECT_FALSE(list->canClear());
    list->clear(); // both still starting
    EXPECT_EQ(list->items().size(), 2u);
    // A clear that removes nothing is not announced.
    EXPECT_EQ(changes, 2);
}

TEST_F(DownloadsTest, ClearKeepsTheRunningInOrderAndAnEmptiedListClosesThePopover)
{
    const auto window = Uuid::random();
    auto [d1, ended1] = running("1");
    auto [d2, kept2] = running("2");
    auto [d3, ended3] = running("3");
    auto [d4, kept4] = running("4");
    d1->finish();
    {
        // What the failure logs goes to this capture, which ends with the block.
        LogCapture quiet;
        d3->fail(DownloadError {});
    }
    // Has to come before the clear: the popover opens only on a list that has items.
    list->toggle(window);
    EXPECT_EQ(ended1->name(), "1");
    EXPECT_TRUE(list->canClear());

    list->clear();
    // The order was 4, 3, 2, 1; taking out the ended 3 and 1 leaves 4 before 2.
    EXPECT_EQ(list->items(), (std::vector<std::shared_ptr<Download>> { kept4, kept2 }));
    EXPECT_FALSE(list->canClear()); // only running ones are left
    EXPECT_EQ(list->shownIn(), window);

    // A stopped download counts as ended, so the next clear takes it out.
    kept2->stop();
    kept4->stop();
    // Counting starts after the popover was opened, so the one change seen is its closing.
    int shownChanges = 0;
    list->shownInChanged.follow([&] { ++shownChanges; });
    list->clear();
    EXPECT_TRUE(list->items().empty());
    EXPECT_EQ(list->shownIn(), std::nullopt);
    EXPECT_EQ(shownChanges, 1);
}

TEST_F(DownloadsTest, TheTogglesAndTheBindingOfThePopover)
{
    const auto one = Uuid::random();
    const auto two = Uuid::random();
    int changes = 0;
    list->shownInChanged.follow([&] { ++changes; });

    list->toggle(one); // empty list: nothing to show
    EXPECT_EQ(list->shownIn(), std::nullopt);
    EXPECT_EQ(changes, 0);

    list->take(std::make_shared<FakeWebDownload>());
    list->toggle(one);
    EXPECT_EQ(list->shownIn(), one);
    EXPECT_TRUE(list->isShownIn(one));
    EXPECT_FALSE(list->isShownIn(two));
    list->toggle(two);
    EXPECT_EQ(list->shownIn(), two);
    list->toggle(two);
    EXPECT_EQ(list->shownIn(), std::nullopt);
    // Three changes: opened in one, moved straight to two, closed by toggling two again.
    EXPECT_EQ(changes, 3);

    // Setting what already holds is no change, so the pair adds one to the count.
    list->setShownIn(one, true);
    list->setShownIn(one, true);
    EXPECT_EQ(changes, 4);
    list->setShownIn(two, false); // open elsewhere: stays
    EXPECT_EQ(list->shownIn(), one);
    list->setShownIn(one, false);
    EXPECT_EQ(list->shownIn(), std::nullopt);
    EXPECT_EQ(changes, 5);
}

TEST_F(DownloadsTest, TheTakerBringsAPagesDownloadsToTheListAndIsReusedOnItsPage)
{
    auto page = std::make_shared<FakeWebPage>(WebPageConfiguration { Uuid::random() });
    auto taker = Downloads::Taker::put(page, list, nullptr);
    ASSERT_TRUE(taker);
    // The third argument is the taker held so far; it is given back as long as it belongs to the
    // same page.
    EXPECT_EQ(Downloads::Taker::put(page, list, taker), taker);

    auto download = std::make_shared<FakeWebDownload>();
    EXPECT_TRUE(page->startDownload(download));
    ASSERT_EQ(list->items().size(), 1u);
    EXPECT_EQ(list->items()[0]->download(), download);

    auto other = std::make_shared<FakeWebPage>(WebPageConfiguration { Uuid::random() });
    auto second = Downloads::Taker::put(other, list, taker);
    EXPECT_NE(second, taker);
    other->startDownload(std::make_shared<FakeWebDownload>());
    EXPECT_EQ(list->items().size(), 2u);

    // Without a page there is no taker, even when an old one is passed in.
    EXPECT_EQ(Downloads::Taker::put(nullptr, list, taker), nullptr);
}

TEST_F(DownloadsTest, ATakerOrListThatIsGoneTakesNothing)
{
    auto page = std::make_shared<FakeWebPage>(WebPageConfiguration { Uuid::random() });
    auto taker = Downloads::Taker::put(page, list, nullptr);
    // The page does not keep the taker alive, so whoever called put() must hold on to it for as
    // long as downloads should arrive.
    taker.reset();
    page->startDownload(std::make_shared<FakeWebDownload>());
    EXPECT_TRUE(list->items().empty());

    auto gone = std::make_shared<Downloads>(folder, Downloads::Finished {});
    taker = Downloads::Taker::put(page, gone, nullptr);
    // The taker must not keep the list alive either. With no list left to look at, the missing
    // delegate shows that nobody took the download.
    gone.reset();
    auto download = std::make_shared<FakeWebDownload>();
    page->startDownload(download);
    EXPECT_EQ(download->delegate(), nullptr);
}

TEST(DownloadsDefaultTest, SavesIntoTheUsersDownloadFolder)
{
    test::TempDir home;
    // Both variables must be set before the list is made, since its default constructor looks up
    // the folder. Redirecting the configuration directory as well keeps the real user's directory
    // settings out of the test.
    test::ScopedEnv env("HOME", home.path().string());
    test::ScopedEnv dirs("XDG_CONFIG_HOME", (home / "config").string());
    Downloads downloads;
    ASSERT_TRUE(downloads.folder());
    EXPECT_TRUE(downloads.items().empty());
    EXPECT_EQ(downloads.shownIn(), std::nullopt);
}

} // namespace
} // namespace vu
