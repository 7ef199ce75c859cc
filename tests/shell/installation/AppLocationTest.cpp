// The move into the applications folder on a temporary folder, with a copier that copies for real unless
// told to fail and a trash in a folder: each step and failure of the move, what the mount table says about
// where the app runs, and the bundle record's identifier.

#include "shell/installation/AppLocation.h"

#include "base/Paths.h"
#include "base/Uuid.h"
#include "platform/fake/FakeFileTrash.h"
#include "shell/installation/BundleSwap.h"
#include "shell/installation/HiddenItems.h"
#include "shell/installation/TreeFiles.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace vu {
namespace {

namespace fs = std::filesystem;
using test::read;
using test::write;

// An install tree: bin/vu-app and share/vu-app/bundle.json with this identifier (none: no record).
void makeBundle(const fs::path& root, std::optional<std::string> id, const std::string& marker = "new")
{
    // The marker becomes the content of the executable, so reading bin/vu-app back later tells
    // which copy ended up at a path: "new", "old", "occupant" and so on.
    write(root / "bin" / "vu-app", marker);
    if (id)
        write(root / "share" / "vu-app" / "bundle.json", R"({"identifier":")" + *id + R"("})");
    else
        fs::create_directories(root / "share" / "vu-app");
}

using test::hiddenItems;

// Stands in for the child process that copies the tree. A test sets its fields before the move,
// and `calls` shows afterwards whether and how a copy was asked for.
class Copier {
public:
    // One entry for each call, program first, so argument n of the call is at index n + 1: the
    // source at 3, the target at 4.
    std::vector<std::vector<std::string>> calls;
    // When set, the copy ends so, copying nothing but a part of the tree.
    std::optional<ChildEnd> failure;
    // Handed on only together with `failure`; a successful copy reports empty texts.
    std::string errors;
    // Runs after a successful copy, as if something changed meanwhile.
    std::function<void()> meanwhile;

    // The parameters are taken by value because this is a coroutine: its frame then owns them,
    // where a reference could dangle once the caller's arguments are gone.
    Task<AppLocation::ChildResult> copy(fs::path program, std::vector<std::string> arguments)
    {
        // Recorded before the outcome is chosen, so a failed copy counts as a call too.
        calls.push_back(arguments);
        calls.back().insert(calls.back().begin(), program.string());
        // Relies on the layout "-a", "--", source, target; at() throws if the move passes fewer
        // arguments.
        const fs::path from = arguments.at(2);
        const fs::path to = arguments.at(3);
        if (failure) {
            // Leaves half a tree at the target, so a test can tell whether the move clears it away
            // after a failure.
            write(to / "bin" / "partial", "x");
            co_return ChildOutcome(*failure, "", errors);
        }
        // Links are copied as links rather than followed. A failing copy throws here instead of
        // becoming a ChildOutcome.
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        if (meanwhile)
            meanwhile();
        // Returned only after `meanwhile` has run, so the move finds the changed state as soon as
        // it goes on from the copy.
        co_return ChildOutcome(ChildEnd::exited(0), "", "");
    }
};

// Each test starts with an app that has an identifier and an applications folder that is empty:
// `destination` is only a path until the move or the test puts something there.
class AppLocationTest : public testing::Test {
protected:
    AppLocationTest()
    {
        makeBundle(app, "com.mollwick.vu-drem");
        fs::create_directories(folder);
    }

    // The lambdas hold `this` and look at the fixture when called, so a change to `running` or
    // `trash` made during the copy counts for the steps after it. The time limit for the child is
    // ignored.
    AppLocation::Operations operations()
    {
        return AppLocation::Operations {
            .run = [this](fs::path program, std::vector<std::string> arguments,
                          Duration) { return copier.copy(std::move(program), std::move(arguments)); },
            .trash = [this](const fs::path& path) { return trash.trash(path); },
            .isRunning = [this](const fs::path& path) { return running.contains(path); },
        };
    }

    // Runs the whole coroutine to its end before returning. It only copies from `app`, so a test
    // can call it repeatedly.
    std::expected<fs::path, AppMoveError> move()
    {
        return test::runTask(AppLocation::move(app, folder, operations()));
    }

    // Must stay the first member: `app`, `folder` and `trash` are initialised from it, and
    // `destination` from `folder`, in order of declaration. It is also destroyed last.
    test::TempDir temp;
    fs::path app = temp / "image/vu-app";
    fs::path folder = temp / "apps";
    fs::path destination = folder / "vu-app";
    Copier copier;
    FakeFileTrash trash { temp / "trash" };
    // Compared as exact paths, so a test has to insert the path in the form the move asks about,
    // which is `destination`.
    std::set<fs::path> running;
};

TEST_F(AppLocationTest, CopiesIntoAnEmptyPlaceThroughAHiddenNameAndTrashesNothing)
{
    const auto moved = move();
    ASSERT_TRUE(moved) << moved.error().describe();
    EXPECT_EQ(*moved, destination);
    EXPECT_EQ(read(destination / "bin/vu-app"), "new");
    EXPECT_EQ(AppLocation::bundleID(destination), "com.mollwick.vu-drem");
    ASSERT_EQ(copier.calls.size(), 1u);
    EXPECT_EQ(copier.calls[0][0], "/bin/cp");
    // Index 0 is the program, so the range from 1 up to 4 holds the two options and the source.
    // The "--" keeps a path that begins with a dash from being read as an option.
    EXPECT_EQ((std::vector<std::string>(copier.calls[0].begin() + 1, copier.calls[0].begin() + 4)),
              (std::vector<std::string> { "-a", "--", app.string() }));
    // The target holds a random part, so its form is checked instead of its text.
    EXPECT_TRUE(BundleSwap::isStagingName(copier.calls[0][4], destination)) << copier.calls[0][4];
    EXPECT_TRUE(trash.trashed().empty());
    EXPECT_TRUE(hiddenItems(folder).empty());
}

TEST_F(AppLocationTest, AnOlderIdleCopyIsSwappedOutThenTrashed)
{
    makeBundle(destination, "com.mollwick.vu-drem", "old");
    const auto moved = move();
    ASSERT_TRUE(moved) << moved.error().describe();
    EXPECT_EQ(read(destination / "bin/vu-app"), "new");
    ASSERT_EQ(trash.trashed().size(), 1u);
    // The trashed path is a staging name, not `destination`: the older copy had already changed
    // places with the new one when it went to the trash.
    EXPECT_TRUE(BundleSwap::isStagingName(trash.trashed()[0], destination));
    // The fake trash keeps this first item under "0-" and its file name; its marker proves that
    // the older tree was trashed and not the new one.
    EXPECT_EQ(read(trash.folder() / ("0-" + trash.trashed()[0].filename().string()) / "bin/vu-app"), "old");
    EXPECT_TRUE(hiddenItems(folder).empty());
}

TEST_F(AppLocationTest, AnOccupiedPlaceStopsTheMoveBeforeAnythingIsCopied)
{
    struct Case {
        const char* name;
        std::optional<std::string> occupant; // identifier of the app there; none: a bare folder
        bool occupantRunning;
        // Identifier of the app being moved. Without one it can't count as the same app, so even
        // an occupant with a known identifier is another app to it.
        std::optional<std::string> own;
        AppMoveError expected;
    };
    const fs::path dest = destination;
    const std::vector<Case> cases {
        { "same app running", "com.mollwick.vu-drem", true, "com.mollwick.vu-drem", AppMoveError::running(dest) },
        { "another app", "org.example.other", false, "com.mollwick.vu-drem",
          AppMoveError::otherApp(dest, "org.example.other") },
        { "no identifier there", std::nullopt, false, "com.mollwick.vu-drem", AppMoveError::otherApp(dest, std::nullopt) },
        { "moving app has none", "com.mollwick.vu-drem", false, std::nullopt,
          AppMoveError::otherApp(dest, "com.mollwick.vu-drem") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so both trees are built anew; a bundle.json left by the
        // case before would give an identifier to a case that should have none.
        fs::remove_all(app);
        fs::remove_all(destination);
        makeBundle(app, c.own);
        makeBundle(destination, c.occupant, "occupant");
        // Otherwise the first case's entry would remain and the idle occupants after it would
        // count as running.
        running.clear();
        if (c.occupantRunning)
            running.insert(destination);
        copier.calls.clear();
        const auto moved = move();
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error(), c.expected) << moved.error().describe();
        // Together with the untouched occupant this shows that the place is judged before the
        // copy, not only before the swap.
        EXPECT_TRUE(copier.calls.empty());
        EXPECT_EQ(read(destination / "bin/vu-app"), "occupant");
        EXPECT_TRUE(trash.trashed().empty());
    }
}

TEST_F(AppLocationTest, AFailedCopySaysWhyAndLeavesNoStagingCopy)
{
    struct Case {
        ChildEnd end;
        std::string errors;
        std::string text;
    };
    // With no error output the text names how the child ended, as "cp: exited(1)". With output,
    // that text is used alone and its trailing line breaks are dropped: the last case ends in two
    // and expects none.
    const std::vector<Case> cases {
        { ChildEnd::exited(1), "", "cp: exited(1)" },
        { ChildEnd::signalled(9), "", "cp: signalled(9)" },
        { ChildEnd::timedOut(), "", "cp: timedOut" },
        { ChildEnd::exited(1), "cp: cannot open 'x': Permission denied\n\n", "cp: cannot open 'x': Permission denied" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        copier.failure = c.end;
        copier.errors = c.errors;
        const auto moved = move();
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error(), AppMoveError::copyFailed(c.text));
        // The copier left bin/partial at the target, so an empty result means the move removed the
        // staging copy itself. A leftover would also carry over into the next case.
        EXPECT_TRUE(hiddenItems(folder).empty());
        EXPECT_FALSE(fs::exists(destination));
    }
}

TEST_F(AppLocationTest, StaleStagingCopiesOfThisNameGoBeforeTheCopy)
{
    // A staging name that no running process holds, as a crashed copy leaves it.
    const auto stale = folder / (".vu-app-" + Uuid::random().text());
    // Makes sure the made-up name has the staging form; otherwise its removal below would say
    // nothing about the rule for stale copies.
    ASSERT_TRUE(BundleSwap::isStagingName(stale, destination));
    makeBundle(stale, "com.mollwick.vu-drem", "stale");
    write(folder / ".vu-app-notours", "kept"); // not a staging name
    // A well-formed identifier but another app's prefix: both parts of the name must match before
    // anything is removed.
    write(folder / ".other-app-00000000-0000-4000-8000-000000000000", "kept");
    ASSERT_TRUE(move());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(folder / ".vu-app-notours"));
    EXPECT_TRUE(fs::exists(folder / ".other-app-00000000-0000-4000-8000-000000000000"));
}

TEST_F(AppLocationTest, AFailedTrashPutsTheOlderCopyBack)
{
    makeBundle(destination, "com.mollwick.vu-drem", "old");
    // The trash comes after the swap, so at this failure the new copy is already in place and has
    // to change back with the older one.
    trash.nextFailure = EACCES;
    const auto moved = move();
    ASSERT_FALSE(moved);
    // Null when the move failed for another reason, so the assertion below guards the access to
    // the error code.
    const auto* failed = std::get_if<AppMoveError::FileFailed>(&moved.error().value());
    ASSERT_NE(failed, nullptr) << moved.error().describe();
    EXPECT_EQ(failed->error.code.value(), EACCES);
    EXPECT_EQ(read(destination / "bin/vu-app"), "old");
    // The new copy must be gone as well, not just moved back to its staging name.
    EXPECT_TRUE(hiddenItems(folder).empty());
}

TEST_F(AppLocationTest, APlaceTakenWhileCopyingIsLeftAsItIs)
{
    // Another app arrives during the copy: judged again before the swap.
    copier.meanwhile = [&] { makeBundle(destination, "org.example.other", "arrived"); };
    // The place is still empty at the first check, so the copy runs and only the second check can
    // find the other app.
    auto moved = move();
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), AppMoveError::otherApp(destination, "org.example.other"));
    EXPECT_EQ(read(destination / "bin/vu-app"), "arrived");
    EXPECT_TRUE(hiddenItems(folder).empty());

    // The same app starts running from there during the copy.
    fs::remove_all(destination);
    // Idle and of the same identifier, so this older copy passes the first check; it is marked as
    // running only once the copy is done.
    makeBundle(destination, "com.mollwick.vu-drem", "old");
    copier.meanwhile = [&] { running.insert(destination); };
    moved = move();
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), AppMoveError::running(destination));
    EXPECT_EQ(read(destination / "bin/vu-app"), "old");
    EXPECT_TRUE(trash.trashed().empty());
}

TEST(AppLocationWordsTest, AFolderIsNamedAsTheUserKnowsIt)
{
    struct Case {
        fs::path folder;
        fs::path home;
        std::string words;
    };
    // Paths are compared by component after tidying: "/home/u/./Applications/" in "/home/u/" gives
    // "~/Applications", while "/home/user" shares only letters with "/home/u". An empty home
    // shortens nothing.
    const Case cases[] = {
        { "/opt", "/home/u", "/opt" },
        { "/opt/", "/home/u", "/opt" },
        { "/home/u/Applications", "/home/u", "~/Applications" },
        { "/home/u/./Applications/", "/home/u/", "~/Applications" },
        { "/home/u", "/home/u", "~" },
        // Only inside the home folder, not beside it.
        { "/home/user/Applications", "/home/u", "/home/user/Applications" },
        { "/home/Applications", "/home/u", "/home/Applications" },
        { "/srv/apps", "", "/srv/apps" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppLocation::folderWords(c.folder, c.home), c.words) << c.folder << " in " << c.home;
}

TEST_F(AppLocationTest, TheErrorsSentencesNameTheAppAndThePlace)
{
    EXPECT_EQ(AppMoveError::running("/opt/vu-app").errorDescription(), "Quit the Vu app in /opt first.");
    // Built from the real home folder because errorDescription() takes no home to compare with.
    // The identifier "x" doesn't appear in the sentence.
    EXPECT_EQ(AppMoveError::otherApp(homeFolder() / "Applications/vu-app", "x").errorDescription(),
              "Another app named “vu-app” is already in ~/Applications. Move it to the Trash or rename it, then "
              "open Vu again.");
    EXPECT_EQ(AppMoveError::otherApp("/opt/vu-app", "x").errorDescription(),
              "Another app named “vu-app” is already in /opt. Move it to the Trash or rename it, then open Vu "
              "again.");
    EXPECT_EQ(AppMoveError::copyFailed("cp: exited(1)").errorDescription(), "cp: exited(1)");
    EXPECT_EQ(AppMoveError::fileFailed(FileError::fromErrno(EACCES, "/opt/x")).errorDescription(),
              "/opt/x: Permission denied");
}

TEST_F(AppLocationTest, TheApplicationsFolderIsTheSystemOneWhenWritableElseOneInTheHome)
{
    fs::create_directories(temp / "opt");
    EXPECT_EQ(AppLocation::applicationsFolder(temp / "opt", temp / "home"), temp / "opt");
    // A system folder that doesn't exist counts as not writable, and the one in the home is
    // created on the way, as the next check shows.
    EXPECT_EQ(AppLocation::applicationsFolder(temp / "missing", temp / "home"), temp / "home/Applications");
    EXPECT_TRUE(fs::is_directory(temp / "home/Applications"));
    // Already there is fine.
    EXPECT_EQ(AppLocation::applicationsFolder(temp / "missing", temp / "home"), temp / "home/Applications");
    // A file where the folder should be is an error.
    write(temp / "file-home/Applications", "x");
    EXPECT_FALSE(AppLocation::applicationsFolder(temp / "missing", temp / "file-home"));
}

TEST(AppLocationMountsTest, OnlyAReadOnlyImageMountIsADiskImage)
{
    const auto mounts = AppLocation::parseMountInfo(
        "22 1 254:0 / / ro,relatime shared:1 - ext4 /dev/vda1 ro\n"
        "23 22 254:1 / /usr ro,relatime shared:2 - ext4 /dev/vda2 ro\n"
        "24 22 254:2 / /home rw,relatime shared:3 - ext4 /dev/vda3 rw\n"
        "50 24 7:0 / /home/u/My\\040Image ro,relatime - squashfs /dev/loop0 ro\n"
        "51 24 7:1 / /media/rw rw,relatime - ext4 /dev/loop1 rw\n"
        "52 24 0:50 / /tmp/.mount_vu ro,nosuid,nodev,relatime - fuse.squashfuse squashfuse ro,user_id=1000\n"
        "53 24 0:51 / /mnt/remote ro,relatime - fuse.sshfs u@h:/ ro\n"
        "garbage line\n");
    // Eight lines go in and seven mounts come out: the malformed one is skipped without spoiling
    // the rest.
    ASSERT_EQ(mounts.size(), 7u);
    // The table writes a space as the octal escape \040; left undecoded, the mount point would
    // never match the app's real path.
    EXPECT_EQ(mounts[3].mountPoint, "/home/u/My Image");
    struct Case {
        const char* app;
        std::optional<DiskImage> image;
    };
    // The loop mount yields its device along with the mount point. The FUSE mount names
    // "squashfuse" as its source, which is no device, so its image has none.
    const std::vector<Case> cases {
        { "/home/u/My Image/vu-app", DiskImage { "/home/u/My Image", fs::path("/dev/loop0") } },
        { "/tmp/.mount_vu/vu-app", DiskImage { "/tmp/.mount_vu", std::nullopt } },
        { "/usr/local/vu-app", std::nullopt },      // a read-only /usr is no image
        { "/opt/vu-app", std::nullopt },            // on the read-only root
        { "/media/rw/vu-app", std::nullopt },       // a loop mount, but writable
        { "/mnt/remote/vu-app", std::nullopt },     // read-only, but no image
        { "/home/u/My Imagery/vu-app", std::nullopt }, // a longer name is not inside the mount
    };
    // The parsed table is passed in, so the result doesn't depend on the mounts of the machine
    // running the test.
    for (const auto& c : cases)
        EXPECT_EQ(AppLocation::diskImage(c.app, mounts), c.image) << c.app;
}

TEST(AppLocationBundleTest, TheIdentifierComesFromTheBundleRecordOnly)
{
    test::TempDir temp;
    struct Case {
        const char* record; // nullptr: no file
        std::optional<std::string> id;
    };
    // A missing file, broken JSON, a record that is no object, a number and an empty text all end
    // as no identifier rather than as an error.
    const std::vector<Case> cases {
        { R"({"identifier":"com.mollwick.vu-drem","version":"2"})", "com.mollwick.vu-drem" },
        { nullptr, std::nullopt },
        { "not json", std::nullopt },
        { R"(["identifier"])", std::nullopt },
        { R"({"identifier":7})", std::nullopt },
        { R"({"identifier":""})", std::nullopt },
    };
    int n = 0;
    for (const auto& c : cases) {
        // A numbered folder for each case, so that the case without a file can't pick up a record
        // written by another.
        const auto root = temp / std::to_string(n++);
        fs::create_directories(root);
        if (c.record)
            write(root / "share/vu-app/bundle.json", c.record);
        EXPECT_EQ(AppLocation::bundleID(root), c.id) << (c.record ? c.record : "none");
    }
}

} // namespace
} // namespace vu
