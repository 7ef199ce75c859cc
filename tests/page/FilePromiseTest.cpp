/*
 * Exercises a promise to save a file dragged out of a page, against a fake HTTP session and a
 * temporary folder. A successful write asks a callback for the address, sends one request through
 * the session and yields the written path; a failed one yields an error. The fixture holds what
 * the steps share: the folder, the session's queued answers, the captured log and a count of
 * address requests. An answer has to be queued before the write that uses it, because runTask
 * hands back the finished result. The last two tests need none of this, since they look only at
 * the types and data a promise offers.
 */
#include "page/FilePromise.h"

#include "base/Log.h"
#include "platform/fake/FakeHttpSession.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vu {
namespace {

using test::runTask;

// Plays the page's part when it is asked for an address. The address comes in by value, so the
// coroutine keeps its own copy, while asks is a plain pointer and must outlive the task.
Task<std::optional<Url>> give(std::optional<Url> address, int* asks)
{
    ++*asks;
    co_return address;
}

// Binary mode keeps the bytes as they are on disk, so the comparison is exact. A file that cannot
// be opened reads as "", the same as an empty one.
std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A body of std::nullopt is a response without any body, which is not the same as "": the failure
// cases use both.
HttpSession::Result answer(int status, std::optional<std::string> body)
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

class FilePromiseTest : public testing::Test {
protected:
    // The callback captures the fixture to reach asks, so a promise must not be used after its
    // test ends. Passing std::nullopt plays a page that has no address to give; leaving the
    // argument out gives a working one.
    FilePromise promise(std::string name, std::optional<Url> address = test::url("https://vu.test/files/7"))
    {
        return FilePromise(DraggedFile { "file-7", std::move(name) },
                           [this, address] { return give(address, &asks); });
    }

    // Names only, without descending into subfolders. The order of a directory iterator is
    // unspecified, so comparing the result with an exact list is sound only while at most one
    // entry is expected.
    std::vector<std::filesystem::path> folderEntries() const
    {
        std::vector<std::filesystem::path> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            entries.push_back(entry.path().filename());
        return entries;
    }

    test::TempDir folder;
    FakeHttpSession session;
    LogCapture log;
    // Shared by all promises made in one test, so it counts the calls across them.
    int asks = 0;
};

TEST_F(FilePromiseTest, AnsweredFileIsDownloadedIntoTheFolderUnderItsName)
{
    session.answer(answer(200, "the report"));
    const auto written = runTask(promise("report.pdf").write(session, folder.path()));

    ASSERT_TRUE(written) << written.error().describe();
    EXPECT_EQ(*written, folder / "report.pdf");
    EXPECT_EQ(contents(*written), "the report");
    ASSERT_EQ(session.requests().size(), 1u);
    EXPECT_EQ(session.requests()[0].url, test::url("https://vu.test/files/7"));
    EXPECT_TRUE(session.requests()[0].wantsBody);
    EXPECT_TRUE(log.messages().empty());
}

// A transport error comes back unchanged inside Error::http, while a response that is not a 200
// with a body becomes fileReadUnknown. Even 204, a success status, counts as a failure.
TEST_F(FilePromiseTest, AFailedDownloadLeavesNothingAndSaysWhy)
{
    const HttpError lost { HttpErrorKind::connectionLost, "Connection terminated unexpectedly" };
    struct Case {
        const char* what;
        HttpSession::Result result;
        FilePromise::Error error;
    };
    const std::vector<Case> cases {
        { "not found", answer(404, "no such file"), FilePromise::Error::fileReadUnknown() },
        { "other success", answer(204, ""), FilePromise::Error::fileReadUnknown() },
        { "no body", answer(200, std::nullopt), FilePromise::Error::fileReadUnknown() },
        { "no answer", std::unexpected(lost), FilePromise::Error::http(lost) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is compared as a whole below, so messages of the case before must go first.
        log.clear();
        session.answer(c.result);
        const auto written = runTask(promise("report.pdf").write(session, folder.path()));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.error);
        // All cases write the same name into the same folder. A leftover file would also upset the
        // next case, because a name already taken is refused before any download.
        EXPECT_TRUE(folderEntries().empty());
        EXPECT_EQ(log.messages(LogCategory::window),
                  std::vector<std::string> { "drag: a file's download failed: " + c.error.describe() });
    }
}

// The request itself carries the file to stream into and the most bytes to take, so the session
// can stop a body early instead of holding it all in memory.
TEST_F(FilePromiseTest, TheBodyStreamsToDiskWithinABoundAndOneOverItLeavesNothing)
{
    session.answer(answer(200, "the report"));
    ASSERT_TRUE(runTask(promise("report.pdf").write(session, folder.path())));
    ASSERT_EQ(session.requests().size(), 1u);
    const auto& asked = session.requests()[0];
    // Both are optionals and bodyFile is dereferenced next, so the test has to stop here if either
    // is missing.
    ASSERT_TRUE(asked.bodyFile && asked.mostBodyBytes);
    // The streamed file sits directly in the target folder; once the write has succeeded, only the
    // final name may be left there.
    EXPECT_EQ(asked.bodyFile->parent_path(), folder.path());
    EXPECT_EQ(folderEntries(), std::vector<std::filesystem::path> { "report.pdf" });

    const HttpError over { HttpErrorKind::tooLarge, "a body over the bound" };
    session.answer(std::unexpected(over));
    const auto written = runTask(promise("big.iso").write(session, folder.path()));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), FilePromise::Error::http(over));
    // The first download is still in place, and the one that went over the bound added nothing
    // beside it.
    EXPECT_EQ(folderEntries(), std::vector<std::filesystem::path> { "report.pdf" });
}

TEST_F(FilePromiseTest, NoAddressFromThePageFailsWithoutFetchingOrCreatingAnything)
{
    const auto written = runTask(promise("report.pdf", std::nullopt).write(session, folder.path()));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), FilePromise::Error::fileReadUnknown());
    // One ask and no request show the order: the address comes first, and without it the session
    // is never reached.
    EXPECT_EQ(asks, 1);
    EXPECT_TRUE(session.requests().empty());
    EXPECT_TRUE(folderEntries().empty());
    EXPECT_EQ(log.messages(LogCategory::window),
              std::vector<std::string> { "drag: no address for a file the page dragged" });
}

// The destination is checked before the download, which is why no answer is queued here and the
// session must end up with no requests.
TEST_F(FilePromiseTest, APlaceThatCannotBeMadeFailsAtOnceAndDownloadsNothing)
{
    const auto outside = folder / "outside";
    std::filesystem::create_directory(outside);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // first write is tried.
    std::ofstream(folder / "taken.txt") << "the user's own";
    // The link dangles on purpose. std::filesystem::exists follows links and would report this
    // name as free, so a plain existence check would not be enough to refuse it.
    std::filesystem::create_symlink(outside / "target.txt", folder / "link.txt");

    struct Case {
        std::string name;
        std::filesystem::path into;
    };
    const std::vector<Case> cases {
        { "report.pdf", folder / "missing" }, // no such folder
        { "taken.txt", folder.path() },       // never replaces what is there
        { "link.txt", folder.path() },        // never writes through a link
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = runTask(promise(c.name).write(session, c.into));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), FilePromise::Error::fileWriteUnknown());
    }
    EXPECT_TRUE(session.requests().empty());
    EXPECT_EQ(contents(folder / "taken.txt"), "the user's own");
    // Creating a file through the link would have made this target appear.
    EXPECT_FALSE(std::filesystem::exists(outside / "target.txt"));
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(FilePromiseTest, ANameThatIsNotOneFileNameNeverLeavesTheFolder)
{
    // Writing into a subfolder makes an escape visible: "../escaped.txt" would land in the
    // fixture's folder, which is listed at the end.
    const auto inner = folder / "inner";
    std::filesystem::create_directory(inner);
    // The last name needs its explicit length. Built from the bare literal it would end at the NUL
    // and become "a", a perfectly good file name.
    const std::vector<std::string> names { "../escaped.txt", "sub/file.txt", "..", ".", "", std::string("a\0b", 3) };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto written = runTask(promise(name).write(session, inner));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), FilePromise::Error::fileWriteUnknown());
    }
    // A bad name is refused before the page is even asked for an address.
    EXPECT_EQ(asks, 0);
    EXPECT_TRUE(session.requests().empty());
    EXPECT_EQ(folderEntries(), std::vector<std::filesystem::path> { "inner" });
}

// Answers are served in the order they were queued, so the contents also show that each write made
// its own request.
TEST_F(FilePromiseTest, EachWriteAsksThePageAnew)
{
    session.answer(answer(200, "one"));
    session.answer(answer(200, "two"));
    EXPECT_TRUE(runTask(promise("one.txt").write(session, folder.path())));
    EXPECT_TRUE(runTask(promise("two.txt").write(session, folder.path())));
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(contents(folder / "one.txt"), "one");
    EXPECT_EQ(contents(folder / "two.txt"), "two");
}

// Only the part after the last dot counts, in either case: "archive.tar.gz" goes by "gz". A
// leading dot, a trailing dot or no dot means no extension, and such names get the same general
// type as an unknown extension.
TEST(FilePromiseTypeTest, TheTypeFollowsTheNamesExtensionOnly)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "report.pdf", "application/pdf" },
        { "Photo.JPG", "image/jpeg" },
        { "archive.tar.gz", "application/gzip" },
        { "notes.unknownext", "application/octet-stream" },
        { "README", "application/octet-stream" },
        { ".png", "application/octet-stream" },
        { "trailing.", "application/octet-stream" },
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(FilePromise::fileType(name), type) << name;

    // The page's identifier of the file plays no part.
    const FilePromise promise(DraggedFile { "thing.png", "notes.txt" }, {});
    // Going by the identifier "thing.png" would give image/png. The empty callback does no harm,
    // as building a provider does not ask for the address.
    EXPECT_EQ(promise.provider({}).fileType, "text/plain");
}

TEST(FilePromiseTypeTest, TheProviderWritesThePagesOwnDataAtOnceBesideThePromise)
{
    const FilePromise promise(DraggedFile { "f", "a.txt" }, {});
    const std::vector<DragData> data {
        { "text/uri-list", { 'u' } },
        { "text/plain", { 'p' } },
        { "text/uri-list", { 'x' } },
    };
    const auto provider = promise.provider(data);
    // The promised type comes first, then the type of each data entry in its given order, repeats
    // included: text/plain from "a.txt", followed by the three entries.
    EXPECT_EQ(provider.writableTypes(),
              (std::vector<std::string> { "text/plain", "text/uri-list", "text/plain", "text/uri-list" }));
    ASSERT_NE(provider.bytes("text/uri-list"), nullptr);
    // With two entries of one type, the first wins: 'u', not 'x'.
    EXPECT_EQ(*provider.bytes("text/uri-list"), std::vector<std::uint8_t> { 'u' });
    // The page's own text/plain data takes precedence over the promise of the same type. A type
    // without data, such as image/png, counts as promised and has no bytes to hand out at once.
    EXPECT_FALSE(provider.isPromised("text/plain"));
    EXPECT_TRUE(provider.isPromised("image/png"));
    EXPECT_EQ(provider.bytes("image/png"), nullptr);

    EXPECT_EQ(promise.provider({}).writableTypes(), std::vector<std::string> { "text/plain" });
}

} // namespace
} // namespace vu
