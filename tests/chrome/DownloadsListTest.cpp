// The downloads list: its words for sizes and progress, each row's state line and button, and the button
// and popover of a window, shown in at most one window at a time.

#include "chrome/DownloadsList.h"

#include "platform/fake/FakeToolbarViews.h"
#include "platform/fake/FakeWebDownload.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vu {
namespace {

namespace fs = std::filesystem;
using Button = DownloadRowView::Button;

// Checks the texts for sizes and progress, then the rows and window controls built over a
// Downloads list of fake downloads. The fixture's add returns both ends of a download: the fake
// one, on which a test reports progress, success or failure, and the item the list holds. A row
// from DownloadsControl::row is a snapshot and is built again after each change, whereas a control
// from make keeps its view up to date. The controls of two windows share one list, which records
// the window that shows the popover.
TEST(DownloadsList, SizesInTheFileStyle)
{
    // Units step by 1000 and the number is rounded before the unit is settled: 999'499 gives 999
    // KB, but 999'500 would round to 1000 KB and so becomes 1 MB. KB has no decimals, MB at most
    // one and GB at most two, with trailing zeros dropped, so 3'456'789'012 reads 3.46 GB and
    // 3'000'000 reads 3 MB.
    const struct {
        std::int64_t bytes;
        std::string text;
    } cases[] = {
        { 0, "Zero KB" },          { 1, "1 byte" },           { 532, "532 bytes" },       { 999, "999 bytes" },
        { 1000, "1 KB" },          { 12'345, "12 KB" },       { 999'499, "999 KB" },     { 999'500, "1 MB" },
        { 1'234'567, "1.2 MB" },   { 3'000'000, "3 MB" },     { 3'456'789'012, "3.46 GB" },
        { 2'000'000'000'000, "2 TB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileSizeText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(progressText(1'234'567, 3'400'000), "1.2 MB of 3.4 MB");
    EXPECT_EQ(progressText(1'234'567, std::nullopt), "1.2 MB");
}

class DownloadsListTest : public testing::Test {
protected:
    // A download of the list, at the top, that has chosen `name` when given one.
    std::pair<std::shared_ptr<FakeWebDownload>, std::shared_ptr<Download>> add(std::optional<std::string> name)
    {
        auto download = std::make_shared<FakeWebDownload>();
        list->take(download);
        // A download just taken stands first in the list, so front is the one added above.
        auto item = list->items().front();
        // Without a name the destination is never asked for, and the row stays nameless with its
        // progress unknown.
        if (name)
            (void)test::runTask(download->askDestination({}, *name));
        return { download, item };
    }

    test::TempDir temp;
    // Made from temp and used by list, so these three members have to keep their order.
    fs::path folder = temp / "Downloads";
    std::shared_ptr<Downloads> list = std::make_shared<Downloads>(folder, [](const fs::path&) { });
    FakeFileManager files;
};

TEST_F(DownloadsListTest, EachStateHasItsLineAndButton)
{
    auto [waiting, unnamed] = add(std::nullopt);
    auto row = DownloadsControl::row(unnamed, files);
    EXPECT_EQ(row.name, "");
    // The outer optional says whether there is a progress bar and the inner one how full it is.
    // Set outside and empty inside means a bar for an unknown total.
    EXPECT_EQ(row.progress, std::optional<std::optional<double>>(std::optional<double> {})) << "indeterminate";
    EXPECT_EQ(row.button, Button::stop);
    EXPECT_EQ(row.buttonTitle, "Stop");
    EXPECT_FALSE(row.iconFile);
    EXPECT_FALSE(row.opened);

    auto [download, item] = add("report.pdf");
    download->progress(500, std::nullopt);
    row = DownloadsControl::row(item, files);
    EXPECT_EQ(row.name, "report.pdf");
    EXPECT_EQ(row.progress, std::optional<std::optional<double>>(std::optional<double> {}));
    EXPECT_EQ(row.line, "500 bytes");
    download->progress(1'000'000, 4'000'000);
    row = DownloadsControl::row(item, files);
    // 1'000'000 of 4'000'000 bytes is 0.25.
    EXPECT_EQ(row.progress, std::optional<std::optional<double>>(0.25));
    EXPECT_EQ(row.line, "1 MB of 4 MB");

    // The file is created empty, so the 1 MB below comes from the last progress report and not
    // from the disk.
    std::ofstream(*item->file()) << "";
    download->finish();
    row = DownloadsControl::row(item, files);
    EXPECT_FALSE(row.progress);
    EXPECT_EQ(row.line, "1 MB") << "the size written";
    EXPECT_EQ(row.iconFile, item->file());
    EXPECT_EQ(row.button, Button::reveal);
    // The button reveals the file and opening the row opens it; each must reach the file manager
    // just once.
    row.pressed();
    row.opened();
    EXPECT_EQ(files.revealed, std::vector<fs::path> { *item->file() });
    EXPECT_EQ(files.opened, std::vector<fs::path> { *item->file() });

    auto [failing, failed] = add("broken.zip");
    failing->fail(DownloadError { DownloadErrorKind::network });
    row = DownloadsControl::row(failed, files);
    EXPECT_EQ(row.line, "Failed");
    EXPECT_EQ(row.button, Button::none);
    EXPECT_FALSE(row.opened) << "a failed download ignores double clicks";
    EXPECT_FALSE(row.iconFile);

    // The first download is still running, so its button is still Stop, and pressing it cancels
    // the web download beneath.
    DownloadsControl::row(unnamed, files).pressed();
    row = DownloadsControl::row(unnamed, files);
    EXPECT_EQ(row.line, "Stopped");
    EXPECT_EQ(row.button, Button::none);
    EXPECT_TRUE(waiting->isCancelled());
}

TEST_F(DownloadsListTest, TheButtonAndPopoverOfTwoWindows)
{
    const Uuid a = Uuid::random(), b = Uuid::random();
    FakeDownloadsView viewA, viewB;
    auto controlA = DownloadsControl::make(list, a, viewA, files);
    auto controlB = DownloadsControl::make(list, b, viewB, files);
    EXPECT_FALSE(viewA.present) << "no downloads, no button";
    EXPECT_EQ(WindowDownloads::of(list.get(), a), (WindowDownloads { a, false, false }));
    viewA.clicked();
    EXPECT_FALSE(list->shownIn()) << "an empty list opens nothing";

    auto [download, item] = add("a.txt");
    EXPECT_TRUE(viewA.present);
    EXPECT_TRUE(viewB.present);
    EXPECT_FALSE(viewA.shown) << "a new download opens no popover";
    ASSERT_EQ(viewA.rows.size(), 1u);
    // The only download is still running, and only ended ones can be cleared.
    EXPECT_FALSE(viewA.canClear);

    viewA.clicked();
    EXPECT_TRUE(viewA.shown);
    viewB.clicked();
    EXPECT_FALSE(viewA.shown) << "the popover moves to the other window";
    EXPECT_TRUE(viewB.shown);
    EXPECT_EQ(WindowDownloads::of(list.get(), b), (WindowDownloads { b, true, true }));

    viewA.closed(); // closing A's (already closed) popover leaves B's alone
    EXPECT_TRUE(viewB.shown);

    download->progress(10, 20);
    EXPECT_EQ(viewB.rows[0].line, "10 bytes of 20 bytes") << "a row follows its download";

    auto [second, newer] = add("b.txt");
    ASSERT_EQ(viewB.rows.size(), 2u);
    EXPECT_EQ(viewB.rows[0].name, "b.txt") << "newest first";
    download->finish();
    EXPECT_TRUE(viewB.canClear);
    // Takes away a.txt, which has finished. As b.txt keeps the list from being empty, the popover
    // stays open.
    viewB.cleared();
    ASSERT_EQ(viewB.rows.size(), 1u);
    EXPECT_EQ(viewB.rows[0].name, "b.txt") << "a running download stays";
    EXPECT_TRUE(viewB.shown);

    // Stopping ends b.txt, so the next clearing can remove it. The list is then empty, and the
    // button, the popover and the record of the showing window all go.
    viewB.rows[0].pressed(); // stop
    viewB.cleared();
    EXPECT_FALSE(viewB.present) << "the last one cleared takes the button away";
    EXPECT_FALSE(viewB.shown);
    EXPECT_FALSE(list->shownIn());
}

} // namespace
} // namespace vu
