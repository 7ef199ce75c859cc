/*
 * Drives a download through its states, by way of the fake platform or by calls on the item
 * itself, and checks its state, its file on disk, what is announced and what is logged. The
 * fixture hands a fake download to a new list and tests the item the list makes of it. A table
 * crosses five starting states with five events: an ended download keeps its state whatever comes,
 * and of the ended ones only a finished one keeps what was written. The tests after it follow
 * counts, announcements and the log line.
 */
#include "page/Download.h"

#include "base/Log.h"
#include "page/Downloads.h"
#include "platform/fake/FakeWebDownload.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vu {

// Found by GoogleTest through argument-dependent lookup, which is why it stands outside the
// unnamed namespace.
void PrintTo(const Download::State& state, std::ostream* out) { *out << state.describe(); }

namespace {

namespace fs = std::filesystem;

enum class From { starting, running, finished, failed, stopped };
enum class Event { destinationAsked, progress, finish, fail, stop };

struct DownloadTest : ::testing::Test {
    // Declared first because the folder's path is built from it; it also outlives the list and the
    // item.
    test::TempDir temp;
    fs::path folder = temp / "Downloads";
    std::vector<fs::path> announced;
    std::shared_ptr<Downloads> list = std::make_shared<Downloads>(
        folder, [this](const fs::path& file) { announced.push_back(file); });
    std::shared_ptr<FakeWebDownload> platform
        = std::make_shared<FakeWebDownload>(Url::parse("https://vu.example/files/report.pdf?key=secret"));
    std::shared_ptr<Download> item;

    void SetUp() override { reset(); }

    // A fresh list, folder and download, for each case of a table.
    void reset()
    {
        // Cases share one folder, so a file left by an earlier case would spoil the next one's
        // check of what is on disk.
        fs::remove_all(folder);
        announced.clear();
        list = std::make_shared<Downloads>(folder, [this](const fs::path& file) { announced.push_back(file); });
        platform = std::make_shared<FakeWebDownload>(Url::parse("https://vu.example/files/report.pdf?key=secret"));
        list->take(platform);
        // The list is new and has taken one download, so its first item is the one under test.
        item = list->items().front();
    }

    std::optional<fs::path> ask(const std::string& name = "report.pdf")
    {
        // Goes through the platform as an engine's question would, and waits for the answer; it is
        // empty when the download gets no destination.
        return test::runTask(platform->askDestination({}, name));
    }

    // Writes a little, as the engine would, so a test sees whether the file is removed.
    void write() { std::ofstream(*item->file()) << "partial"; }

    // Each state but starting is reached through running with a file already written. For failed
    // and stopped, the transition made here has thus removed the file before the event under test
    // arrives.
    void bring(From from)
    {
        if (from == From::starting)
            return;
        ask();
        write();
        if (from == From::finished)
            item->finished();
        if (from == From::failed)
            item->failed(DownloadError {});
        if (from == From::stopped)
            item->stop();
    }

    // Drives the item itself, since the fake platform stays quiet once cancelled.
    void apply(Event event)
    {
        switch (event) {
        // The name differs from the report.pdf that bring() asked for, so a second choice of
        // destination shows in the item's file.
        case Event::destinationAsked:
            (void)test::runTask(item->decideDestination({}, "other.pdf"));
            break;
        case Event::progress: item->progressed(5, 10); break;
        case Event::finish: item->finished(); break;
        case Event::fail: item->failed(DownloadError { DownloadErrorKind::network, "lost" }); break;
        case Event::stop: item->stop(); break;
        }
    }
};

TEST_F(DownloadTest, EveryEventInEveryState)
{
    // The state right after a destination is chosen: nothing received and no total known.
    const auto running0 = Download::State::running(0, std::nullopt);
    struct Case {
        From from;
        Event event;
        Download::State to;
        bool fileLeft; // whether what was written is still on disk
    };
    // Finished sizes are 0 here because no case reports progress before finishing. Asking a
    // running download again gives it a new file but leaves the old one on disk, hence true in
    // that row.
    const Case cases[] = {
        { From::starting, Event::destinationAsked, running0, false },
        { From::starting, Event::progress, Download::State::starting(), false },
        { From::starting, Event::finish, Download::State::finished(0), false },
        { From::starting, Event::fail, Download::State::failed(), false },
        { From::starting, Event::stop, Download::State::stopped(), false },
        { From::running, Event::destinationAsked, running0, true },
        { From::running, Event::progress, Download::State::running(5, 10), true },
        { From::running, Event::finish, Download::State::finished(0), true },
        { From::running, Event::fail, Download::State::failed(), false },
        { From::running, Event::stop, Download::State::stopped(), false },
        { From::finished, Event::destinationAsked, Download::State::finished(0), true },
        { From::finished, Event::progress, Download::State::finished(0), true },
        { From::finished, Event::finish, Download::State::finished(0), true },
        { From::finished, Event::fail, Download::State::finished(0), true },
        { From::finished, Event::stop, Download::State::finished(0), true },
        { From::failed, Event::destinationAsked, Download::State::failed(), false },
        { From::failed, Event::progress, Download::State::failed(), false },
        { From::failed, Event::finish, Download::State::failed(), false },
        { From::failed, Event::fail, Download::State::failed(), false },
        { From::failed, Event::stop, Download::State::failed(), false },
        { From::stopped, Event::destinationAsked, Download::State::stopped(), false },
        { From::stopped, Event::progress, Download::State::stopped(), false },
        { From::stopped, Event::finish, Download::State::stopped(), false },
        { From::stopped, Event::fail, Download::State::stopped(), false },
        { From::stopped, Event::stop, Download::State::stopped(), false },
    };
    LogCapture log;
    for (const auto& c : cases) {
        // The enums print as their positions: "from 1 event 3" is a running download that fails.
        SCOPED_TRACE(testing::Message() << "from " << static_cast<int>(c.from) << " event "
                                        << static_cast<int>(c.event));
        reset();
        bring(c.from);
        // Taken before the event, since a new destination replaces it; the disk check below is
        // about this first file.
        const auto file = item->file();
        apply(c.event);
        EXPECT_EQ(item->state(), c.to);
        // Only a download that has not ended chooses (again) where it goes.
        const bool chooses
            = c.event == Event::destinationAsked && (c.from == From::starting || c.from == From::running);
        // Failed and stopped downloads go on naming their file even though it has been removed.
        EXPECT_EQ(item->file(), chooses ? std::optional<fs::path>(folder / "other.pdf") : file);
        // A download that was still starting had no file, so there is nothing on disk to look for.
        if (file) {
            EXPECT_EQ(fs::exists(*file), c.fileLeft);
        }
    }
}

TEST_F(DownloadTest, RunsWithTheChosenFileAndTheCountsThePlatformGives)
{
    std::vector<Download::State> seen;
    item->changed.follow([&] { seen.push_back(item->state()); });
    platform->progress(0, 1200); // counts before the destination are not shown
    EXPECT_TRUE(item->state().is<Download::State::Starting>());

    EXPECT_EQ(ask(), folder / "report.pdf");
    EXPECT_EQ(item->file(), folder / "report.pdf");
    // The total reported before the destination is not lost: the item first shows running with no
    // total, then 0 of 1200, as the recorded states below confirm.
    EXPECT_EQ(item->state(), Download::State::running(0, 1200));

    platform->progress(600, 1200);
    platform->progress(600, 1200); // equal: nobody told
    // The file is told first, while the state still reads starting.
    EXPECT_EQ(seen, (std::vector<Download::State> { Download::State::starting(),
                                                    Download::State::running(0, std::nullopt),
                                                    Download::State::running(0, 1200),
                                                    Download::State::running(600, 1200) }));
}

TEST_F(DownloadTest, ATotalBelowOneByteIsNoTotal)
{
    ask();
    // No total, 0 and -1 all read as unknown, while the received count of 7 is kept; the check
    // after the loop shows that 1 is the smallest total taken.
    for (std::optional<std::int64_t> total : { std::optional<std::int64_t> {}, std::optional<std::int64_t> { 0 },
                                               std::optional<std::int64_t> { -1 } }) {
        platform->progress(7, total);
        EXPECT_EQ(item->state(), Download::State::running(7, std::nullopt));
    }
    platform->progress(7, 1);
    EXPECT_EQ(item->state(), Download::State::running(7, 1));
}

TEST_F(DownloadTest, AFinishedDownloadReportsItsSizeAndIsAnnouncedWithItsFile)
{
    ask();
    platform->progress(1200, 1200);
    platform->finish();
    // The size is the last received count, 1200.
    EXPECT_EQ(item->state(), Download::State::finished(1200));
    EXPECT_EQ(announced, (std::vector<fs::path> { folder / "report.pdf" }));

    // A second finish finds the download already ended, so the file is not announced twice.
    platform->finish();
    EXPECT_EQ(announced.size(), 1u);
}

TEST_F(DownloadTest, AFinishedDownloadWithoutAFileIsNotAnnounced)
{
    // No destination was asked for, so the download ends without a file to announce.
    item->finished();
    EXPECT_TRUE(item->state().is<Download::State::Finished>());
    EXPECT_TRUE(announced.empty());
}

TEST_F(DownloadTest, AFailureIsLoggedWithoutTheAddressAndLeavesNoPartialFile)
{
    ask();
    write();
    LogCapture log;
    // The error text carries the full address with its query; the log line must show "(address)"
    // in its place and keep the words around it.
    platform->fail(DownloadError { DownloadErrorKind::network,
                                   "lost https://vu.example/files/report.pdf?key=secret midway" });
    EXPECT_TRUE(item->state().is<Download::State::Failed>());
    EXPECT_FALSE(fs::exists(folder / "report.pdf"));
    // Asserted rather than expected, because the next check reads the first line and needs it to
    // exist.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], (LogLine { LogLevel::error, LogCategory::window,
                                         "a download failed: network(lost (address) midway)" }));
}

TEST_F(DownloadTest, StopCancelsThePlatformDownloadAndRemovesItsFile)
{
    ask();
    write();
    item->stop();
    EXPECT_TRUE(platform->isCancelled());
    EXPECT_TRUE(item->state().is<Download::State::Stopped>());
    EXPECT_FALSE(fs::exists(folder / "report.pdf"));

    LogCapture log;
    item->failed(DownloadError {}); // the engine's late word changes nothing
    EXPECT_TRUE(item->state().is<Download::State::Stopped>());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(DownloadTest, StopOnAFinishedDownloadKeepsItsFile)
{
    ask();
    write();
    platform->finish();
    item->stop();
    // The stop must reach neither the platform nor the file once the download has finished.
    EXPECT_FALSE(platform->isCancelled());
    EXPECT_TRUE(fs::exists(folder / "report.pdf"));
}

TEST_F(DownloadTest, AListReleasedBeforeTheQuestionFailsTheDownload)
{
    // The test still holds the item, so the download outlives its list; the question then gets no
    // destination and the item ends as failed.
    list.reset();
    EXPECT_EQ(ask(), std::nullopt);
    EXPECT_TRUE(item->state().is<Download::State::Failed>());
}

TEST(DownloadStateTest, Describes)
{
    EXPECT_EQ(Download::State::starting().describe(), "starting");
    EXPECT_EQ(Download::State::running(10, std::nullopt).describe(), "running(received: 10, expected: none)");
    EXPECT_EQ(Download::State::running(10, 20).describe(), "running(received: 10, expected: 20)");
    EXPECT_EQ(Download::State::finished(3).describe(), "finished(size: 3)");
    // An unknown total and a known one make different states even when the received counts are
    // equal.
    EXPECT_NE(Download::State::running(1, 2), Download::State::running(1, std::nullopt));
}

} // namespace
} // namespace vu
