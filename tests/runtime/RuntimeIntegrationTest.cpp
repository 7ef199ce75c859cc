/*
 * Runs copyRuntime and renewRuntime on real folders. A payload is filled, writeManifest() fixes
 * its list and yields the digest, and the copy must then appear in the root under that digest in
 * hex, beside ".lock". Most tests end by listing the root, because a leftover staging folder would
 * show up there as an extra name. Checks that depend on folder permissions run through
 * test::unprivileged, as root is not bound by them.
 */
#include "runtime/Runtime.h"

#include "runtime/RuntimePayload.h"
#include "support/TestSupport.h"
#include "runtime/Quarantine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace vu {
namespace {

namespace fs = std::filesystem;

const std::string Node(nodePath);
const std::string Drem(vuDremPath);
// Not one of the files a manifest is required to name, so damage to it comes to light only if the
// whole list is checked.
const std::string LeftPad = "vu-drem/node_modules/left-pad/index.js";
// What the payload's build record must decode to when a test leaves that record alone.
const RuntimeBuild Build { "4f1e", std::chrono::sys_days(std::chrono::May / 1 / 2024) + std::chrono::hours(12), "v20.11.1" };

// Sorted, because directory iteration has no fixed order. Hidden names are included, which is how
// ".lock" and staging folders are seen. A folder that cannot be opened gives an empty list, not a
// failure.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened reads as empty text, so comparing with non-empty text also proves
// that the file exists.
std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses lstat, so a symbolic link is examined itself rather than its target. The mask drops the
// file type and keeps the permission bits; 0 is also the answer when the path cannot be examined.
mode_t modeOf(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whether files in this folder are cloned rather than copied: a flipped byte then goes unnoticed by design.
bool clonesIn(const fs::path& folder)
{
    auto a = folder / "clone-probe-a", b = folder / "clone-probe-b";
    std::ofstream(a) << "probe";
    int from = ::open(a.c_str(), O_RDONLY), to = ::open(b.c_str(), O_WRONLY | O_CREAT, 0600);
    // FICLONE makes the second file share the first one's blocks and fails where the file system
    // cannot do that, so trying it is the test.
    bool clones = ::ioctl(to, FICLONE, from) == 0;
    ::close(from);
    ::close(to);
    fs::remove(a);
    fs::remove(b);
    return clones;
}

// Support depends on the file system under the folder, so it is found out by setting an attribute
// on a throwaway file.
bool userAttributesIn(const fs::path& folder)
{
    auto probe = folder / "xattr-probe";
    std::ofstream(probe) << "probe";
    bool supported = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return supported;
}

bool quarantined(const fs::path& path)
{
    // With a size of 0 the call returns the value's length without reading it, so 0 or more means
    // present, even for an empty value. Links are not followed.
    return ::lgetxattr(path.c_str(), std::string(Quarantine::attributeName).c_str(), nullptr, 0) >= 0;
}

void quarantine(const fs::path& path)
{
    const std::string name(Quarantine::attributeName);
    // 22 is the length of the value without its terminating NUL. A failed ASSERT leaves this
    // helper, not the test that called it.
    ASSERT_EQ(::setxattr(path.c_str(), name.c_str(), "0081;00000000;Browser;", 22, 0), 0) << path;
}

class RuntimeCopyTest : public testing::Test {
protected:
    test::TempDir temp;
    test::RuntimePayload payload { temp / "payload" };
    // Not created here: copyRuntime has to make it. Tests that need it earlier create it
    // themselves.
    fs::path root = temp / "root";

    // Without a digest argument, the key comes from the manifest found in the payload; the
    // three-argument form is given the digest it must match.
    std::expected<RuntimeCopy, RuntimeCopyFailure> copy() { return copyRuntime(payload.folder(), root); }
};

TEST_F(RuntimeCopyTest, CommitsAVerifiedCopyNamedByTheManifest)
{
    payload.add("node/bin/npx", "#!/bin/sh\n", 0750);
    payload.add("vu-drem/read me.txt", "spaces in a name\n", 0600);
    // Called after the additions, so that the manifest lists both files. The returned digest in
    // hex is the name the copy must get.
    const auto key = hex(payload.writeManifest());

    auto made = copy();
    ASSERT_TRUE(made) << made.error().describe();
    EXPECT_EQ(*made, (RuntimeCopy { key, root / key, Build }));
    EXPECT_EQ(namesIn(root), (std::vector<std::string> { ".lock", key }));
    EXPECT_EQ(modeOf(root / ".lock"), 0600u);
    EXPECT_EQ(contentOf(made->drem()), "console.log('vu-drem')\n");
    EXPECT_EQ(contentOf(made->directory / "MANIFEST"), payload.manifestText());
    // Three different modes are checked, so a copy that gave all files one fixed mode would fail.
    EXPECT_EQ(modeOf(made->node()), 0755u);
    EXPECT_EQ(modeOf(made->directory / "node/bin/npx"), 0750u);
    EXPECT_EQ(modeOf(made->directory / "vu-drem/read me.txt"), 0600u);

    // Given the digest, the same copy.
    auto again = copyRuntime(Sha256::of(payload.manifestText()), payload.folder(), root);
    ASSERT_TRUE(again) << again.error().describe();
    EXPECT_EQ(*again, *made);
}

TEST_F(RuntimeCopyTest, ASecondCallTrustsTheCommittedCopyAndStagesNothing)
{
    payload.writeManifest();
    auto first = copy();
    ASSERT_TRUE(first) << first.error().describe();

    // The payload may change under its manifest: only the manifest's digest decides.
    fs::remove(payload / LeftPad);
    // The watch starts after the first copy, so it sees what the second call does. Non-blocking
    // mode matters: with no events read() fails at once, where it would otherwise hang. It also
    // catches a staging folder that is created and removed again, which a listing afterwards would
    // miss.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, root.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE), 0);

    auto second = copy();
    ASSERT_TRUE(second) << second.error().describe();
    EXPECT_EQ(*second, *first);
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the second call changed the root";
    ::close(watch);
}

TEST_F(RuntimeCopyTest, ACommittedCopyThatNoLongerMatchesItsManifestIsMadeAgain)
{
    const auto key = hex(payload.writeManifest());
    // `damage` alters the committed copy while the payload stays intact, and `found` is the reason
    // that renewRuntime must report. In the first row "vu-drom" is as long as "vu-drem", so
    // comparing sizes cannot reveal the edit; the digest has to.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        RuntimeCopyFailure found;
    } cases[] = {
        { "a file edited, same size", [](const fs::path& c) { std::ofstream(c / Drem, std::ios::trunc) << "console.log('vu-drom')\n"; },
          RuntimeCopyError::differs(Drem) },
        { "a file removed", [](const fs::path& c) { fs::remove(c / LeftPad); }, RuntimeCopyError::missing(LeftPad) },
        { "Node gone", [](const fs::path& c) { fs::remove(c / Node); }, RuntimeCopyError::missing(Node) },
        { "the build record gone", [](const fs::path& c) { fs::remove(c / "build.json"); },
          RuntimeCopyError::missing("build.json") },
        { "a file added", [](const fs::path& c) { std::ofstream(c / "vu-drem/extra.js") << "x"; },
          RuntimeCopyError::unlisted("vu-drem/extra.js") },
        { "Node no longer executable", [](const fs::path& c) { ::chmod((c / Node).c_str(), 0644); },
          RuntimeCopyError::notExecutable(Node) },
    };
    for (const auto& c : cases) {
        // Makes the copy in the first round. Later rounds get the one that the previous renewal
        // put back, so every row begins with an undamaged copy.
        auto made = copy();
        ASSERT_TRUE(made) << made.error().describe();
        c.damage(made->directory);
        // The answer has two layers: the outer one holds an error if the renewal itself failed,
        // the inner one is empty if there was nothing to renew.
        auto renewed = renewRuntime(payload.folder(), root);
        ASSERT_TRUE(renewed) << c.name << ": " << renewed.error().describe();
        ASSERT_TRUE(*renewed) << c.name << ": the damage went unnoticed";
        EXPECT_EQ(**renewed, (RenewedRuntimeCopy { *made, c.found })) << c.name << ": " << (*renewed)->damage.describe();
        EXPECT_EQ(contentOf(made->drem()), "console.log('vu-drem')\n") << c.name;
        EXPECT_TRUE(fs::exists(made->directory / LeftPad)) << c.name;
        EXPECT_EQ(modeOf(made->node()), 0755u) << c.name;
        EXPECT_EQ(namesIn(root), (std::vector<std::string> { ".lock", key })) << c.name;
        // Made again, it matches: nothing more to renew.
        auto again = renewRuntime(payload.folder(), root);
        ASSERT_TRUE(again) << again.error().describe();
        EXPECT_EQ(*again, std::nullopt) << c.name;
    }
}

// Renewal does not make a first copy; with none committed it answers with an empty optional. The
// root and its lock file still appear, since the lock is taken before looking.
TEST_F(RuntimeCopyTest, NothingToRenewWithoutACommittedCopy)
{
    payload.writeManifest();
    auto renewed = renewRuntime(payload.folder(), root);
    ASSERT_TRUE(renewed) << renewed.error().describe();
    EXPECT_EQ(*renewed, std::nullopt);
    EXPECT_EQ(namesIn(root), std::vector<std::string> { ".lock" });
}

TEST_F(RuntimeCopyTest, AFinalRenameThatFailsLeavesNoStagingFolder)
{
    payload.writeManifest();
    // Has the signature of ::rename, so it can take its place; it sets errno as the real call
    // would on an I/O error.
    struct Refuse {
        static int rename(const char*, const char*)
        {
            errno = EIO;
            return -1;
        }
    };
    auto kept = replaceRuntimeRename(&Refuse::rename);
    auto made = copy();
    // Put back before the first ASSERT, which may leave the test early and would otherwise pass
    // the refusing function on to later tests.
    replaceRuntimeRename(kept);
    ASSERT_FALSE(made);
    ASSERT_TRUE(made.error().as<FileError>()) << made.error().describe();
    EXPECT_EQ(made.error().as<FileError>()->code, std::error_code(EIO, std::generic_category()));
    EXPECT_EQ(namesIn(root), std::vector<std::string> { ".lock" });
}

TEST_F(RuntimeCopyTest, ACopyThatFillsTheDiskLeavesNoStagingFolder)
{
    // A small file system of its own; making one needs the right to mount.
    const auto small = temp / "small";
    fs::create_directories(small);
    // 256 KiB must not hold the 1 MiB file added below. The payload lies outside this mount, so
    // space runs out while copying, not while the payload is built.
    if (::mount("vu-test", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no tmpfs to fill: " << std::strerror(errno);
    // Declared inside the test, so it unmounts before the fixture's temporary folder is removed,
    // also after a failed ASSERT. MNT_DETACH lets go of the mount even if something in it is still
    // open.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount { small };
    payload.add("node/lib/big.bin", std::string(1024 * 1024, 'x'));
    payload.writeManifest();

    auto made = copyRuntime(payload.folder(), small / "root");
    ASSERT_FALSE(made);
    ASSERT_TRUE(made.error().as<FileError>()) << made.error().describe();
    EXPECT_EQ(made.error().as<FileError>()->code, std::error_code(ENOSPC, std::generic_category()));
    EXPECT_EQ(namesIn(small / "root"), std::vector<std::string> { ".lock" });
}

TEST_F(RuntimeCopyTest, RefusesAStagedTreeThatDiffersFromTheManifest)
{
    // Three helpers set up the mismatches: write() puts a file in place without listing it, list()
    // adds an entry without a file, and add() does both. So write() on a new path leads to
    // `unlisted`, and list() on an absent one to `missing`.
    const struct {
        const char* name;
        std::function<void(test::RuntimePayload&)> change;
        RuntimeCopyError error;
        // Set for the row whose file changes in content but not in size, where a cloned file would
        // go unnoticed.
        bool plainCopyOnly = false;
    } cases[] = {
        { "unlisted hidden file", [](auto& p) { p.write(".hidden", "x"); }, RuntimeCopyError::unlisted(".hidden") },
        { "unlisted file in a folder", [](auto& p) { p.write("node/bin/.DS_Store", "x"); },
          RuntimeCopyError::unlisted("node/bin/.DS_Store") },
        { "symbolic link, even listed",
          [](auto& p) {
              // The link points to a file beside it and its path is listed as well, so neither a
              // dangling target nor a missing entry explains the refusal: the link itself does.
              fs::create_symlink("index.js", p / "vu-drem/node_modules/left-pad/main.js");
              p.list("vu-drem/node_modules/left-pad/main.js", "module.exports = s => s\n");
          },
          RuntimeCopyError::unlisted("vu-drem/node_modules/left-pad/main.js") },
        { "named pipe", [](auto& p) { ::mkfifo((p / "pipe").c_str(), 0600); }, RuntimeCopyError::unlisted("pipe") },
        { "two listed files absent: the smaller is named",
          [](auto& p) {
              // The larger name is listed first, so naming "lib/alpha.js" shows that the order of
              // paths decides, not the order of these calls.
              p.list("lib/zeta.js", "z");
              p.list("lib/alpha.js", "a");
          },
          RuntimeCopyError::missing("lib/alpha.js") },
        { "MANIFEST listed", [](auto& p) { p.list("MANIFEST", "x"); }, RuntimeCopyError::badManifest(1) },
        { "a file whose name holds a backslash", [](auto& p) { p.add("A\\b", "x"); }, RuntimeCopyError::badManifest(1) },
        { "folder listed", [](auto& p) { p.list("node/bin", "x"); }, RuntimeCopyError::missing("node/bin") },
        { "size differs", [](auto& p) { p.list(Drem, { std::string(64, 'a'), "999" }); }, RuntimeCopyError::differs(Drem) },
        { "flipped byte", [](auto& p) { p.write(LeftPad, "module.exports = s => S\n"); }, RuntimeCopyError::differs(LeftPad),
          true },
        { "node not executable", [](auto& p) { p.add(Node, "#!/bin/sh\n", 0644); }, RuntimeCopyError::notExecutable(Node) },
        { "build record without node",
          [](auto& p) { p.add("build.json", R"({"commit":"c","committedAt":"2024-05-01T12:00:00Z"})"); },
          RuntimeCopyError::noBuild() },
        { "build record without a zone",
          [](auto& p) { p.add("build.json", R"({"commit":"c","committedAt":"2024-05-01T12:00:00","node":"n"})"); },
          RuntimeCopyError::noBuild() },
        { "bad manifest line", [](auto& p) { p.list("a//b", "x"); }, RuntimeCopyError::badManifest(1) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and payload for each row, so that one row's change cannot cause the next
        // row's error.
        test::TempDir here;
        test::RuntimePayload p(here / "payload");
        if (c.plainCopyOnly && clonesIn(here.path()))
            continue;
        // The change comes before the manifest is written, so that entries added by list() and
        // add() get into it.
        c.change(p);
        p.writeManifest();
        auto made = copyRuntime(p.folder(), here / "root");
        ASSERT_FALSE(made);
        ASSERT_TRUE(made.error().as<RuntimeCopyError>()) << made.error().describe();
        EXPECT_EQ(*made.error().as<RuntimeCopyError>(), c.error) << made.error().describe();
        EXPECT_EQ(namesIn(here / "root"), (std::vector<std::string> { ".lock" })) << "staging or copy left behind";
    }
}

// writeManifest() is not called. The error must come before anything is created, so not even the
// root may exist afterwards.
TEST_F(RuntimeCopyTest, NamesTheMissingManifest)
{
    auto made = copy();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), RuntimeCopyFailure(RuntimeCopyError::noManifest(payload / "MANIFEST")));
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(RuntimeCopyTest, RefusesAManifestThatIsNotTheKey)
{
    payload.writeManifest();
    // The digest belongs to other text, as if the manifest had been replaced since the caller read
    // it. The lock file remains, because the mismatch is found once the lock is held.
    auto made = copyRuntime(Sha256::of("another manifest"), payload.folder(), root);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), RuntimeCopyFailure(RuntimeCopyError::changed()));
    EXPECT_EQ(namesIn(root), (std::vector<std::string> { ".lock" }));
}

TEST_F(RuntimeCopyTest, PassesOnTheLockFileError)
{
    payload.writeManifest();
    // A folder in the lock file's place makes opening it for writing fail with EISDIR, and that
    // error must come through unaltered.
    fs::create_directories(root / ".lock");
    auto made = copy();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), RuntimeCopyFailure(FileError::fromErrno(EISDIR, root / ".lock")));
}

// Run unprivileged: for root, read-only folders are no obstacle and the clean-up would pass without its fix.
TEST_F(RuntimeCopyTest, ReadOnlyFoldersAreKeptInTheCopyAndStillCleanedUpAfterAFailure)
{
    payload.writeManifest();
    for (const auto* folder : { "node/bin", "node", "vu-drem/node_modules/left-pad" })
        fs::permissions(payload / folder, fs::perms(0555));
    fs::create_directories(root);

    // The checks answer with text instead of using ASSERT; an empty string means success, and the
    // comparison at the end prints anything else.
    auto answer = test::unprivileged(temp.path(), [&]() -> std::string {
        auto made = copy();
        if (!made)
            return "copy failed: " + made.error().describe();
        if (modeOf(made->directory / "node/bin") != 0555 || modeOf(made->directory / "node") != 0555)
            return "folder modes not kept";

        // A payload that fails its check after the copy: the read-only staged folders must still go.
        test::RuntimePayload other(temp / "other");
        // The extra entry changes the manifest and with it the key. Under the old key the
        // committed copy would be found and nothing would be staged, leaving no clean-up to check.
        other.add("another build", "so another key");
        other.write("node/bin/.hidden", "x");
        other.writeManifest();
        for (const auto* folder : { "node/bin", "node", "vu-drem/node_modules" })
            fs::permissions(other / folder, fs::perms(0555));
        auto failed = copyRuntime(other.folder(), root);
        if (failed || failed.error() != RuntimeCopyFailure(RuntimeCopyError::unlisted("node/bin/.hidden")))
            return "expected unlisted, got " + (failed ? std::string("a copy") : failed.error().describe());
        auto names = namesIn(root);
        if (names != std::vector<std::string> { ".lock", made->key })
            return "left in the root: " + std::to_string(names.size()) + " items";
        return "";
    });
    EXPECT_EQ(answer, "");
}

TEST_F(RuntimeCopyTest, RemovesStaleStagingFoldersAlsoWhenTheCopyExists)
{
    payload.writeManifest();
    // The copy is committed before the stale folder is planted, so the second call has nothing to
    // copy and must clean up all the same.
    auto made = copy();
    ASSERT_TRUE(made) << made.error().describe();
    const auto stale = root / ".staging-0C4B27D5-5F3A-4D51-9A5E-2B2E5D3F8C10";
    fs::create_directories(stale / "node/bin");
    std::ofstream(stale / "node/bin/node") << "half";
    fs::create_directories(stale / "closed");
    // Mode 0555 forbids removing the file inside, and mode 0 forbids even listing the folder, so
    // the clean-up has to open folders up before it can delete them.
    fs::permissions(stale / "node/bin", fs::perms(0555));
    fs::permissions(stale / "closed", fs::perms(0));
    // Elsewhere, reached through a link from the stale folder: must not be touched.
    fs::create_directories(temp / "outside");
    fs::permissions(temp / "outside", fs::perms(0500));
    fs::create_directory_symlink(temp / "outside", stale / "link");

    auto answer = test::unprivileged(temp.path(), [&]() -> std::string {
        auto again = copy();
        if (!again || *again != *made)
            return "second copy failed";
        auto names = namesIn(root);
        return names == std::vector<std::string> { ".lock", made->key } ? "" : "stale staging left";
    });
    EXPECT_EQ(answer, "");
    // A clean-up that followed the link while changing modes would have altered this one.
    EXPECT_EQ(modeOf(temp / "outside"), 0500u);
}

TEST_F(RuntimeCopyTest, UnquarantinesTheExecutablesOnly)
{
    if (!userAttributesIn(temp.path()))
        GTEST_SKIP() << "no user attributes on this file system";
    // Changing such an attribute needs write permission on the file, which 0555 withholds. The
    // copy therefore has to be writable for a moment and then get its mode back, as checked below.
    payload.add("node/bin/npx", "#!/bin/sh\n", 0555);
    payload.writeManifest();
    quarantine(payload / Node);
    quarantine(payload / "node/bin/npx");
    quarantine(payload / "build.json");

    auto answer = test::unprivileged(temp.path(), [&]() -> std::string {
        auto made = copy();
        if (!made)
            return "copy failed: " + made.error().describe();
        if (quarantined(made->node()) || quarantined(made->directory / "node/bin/npx"))
            return "an executable is still quarantined";
        // Shows that attributes are copied at all; without this, the check on the executables
        // would also pass if every attribute were dropped.
        if (!quarantined(made->directory / "build.json"))
            return "the other files' attributes were not copied";
        if (modeOf(made->directory / "node/bin/npx") != 0555)
            return "mode not restored";
        return "";
    });
    EXPECT_EQ(answer, "");
}

TEST_F(RuntimeCopyTest, TwoProcessesCopyingAtOnceCommitOnce)
{
    payload.writeManifest();
    // The lock file is opened here before any copy has run, so its folder must exist already.
    fs::create_directories(root);
    // Hold the lock so both children are queued behind it before either can start.
    int held = ::open((root / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // A flock belongs to the open file, which forked children share, so it ends when parent and
    // children have all closed their descriptors.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // `answer` is the read end of the pipe on which the child sends its key or its error text.
    struct Child {
        pid_t pid;
        int answer;
    };
    std::vector<Child> children;
    for (int i = 0; i < 2; ++i) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(held); // else the child would share the parent's lock
            ::close(fds[0]);
            auto made = copy();
            // The child leaves through _exit, so the fixture's destructor does not run there and
            // remove the folders the others still use. Status 0 means a copy, 1 a refused one, 2
            // that the pipe could not be written.
            std::string text = made ? made->key : made.error().describe();
            ::_exit(::write(fds[1], text.data(), text.size()) < 0 ? 2 : made ? 0 : 1);
        }
        ::close(fds[1]);
        children.push_back({ pid, fds[0] });
    }
    // Time for both children to reach the lock. One that went ahead without it would have put a
    // name into the root by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(namesIn(root), (std::vector<std::string> { ".lock" })) << "a child did not wait for the lock";
    ::close(held);

    const auto key = hex(Sha256::of(payload.manifestText()));
    for (const auto& child : children) {
        std::string text;
        char buffer[256];
        // Ends at end of file, which arrives because the parent closed its own write end after the
        // fork, before the next child could inherit it.
        for (ssize_t n; (n = ::read(child.answer, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(child.answer);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
        // Both children must succeed with the same key: the one that gets the lock second finds
        // the copy already committed.
        EXPECT_EQ(text, key);
    }
    EXPECT_EQ(namesIn(root), (std::vector<std::string> { ".lock", key }));
}

} // namespace
} // namespace vu
