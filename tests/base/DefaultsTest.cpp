/*
 * Checks a key-value store kept as one JSON object in a file, and its in-memory counterpart. Each
 * file test works in its own temporary folder, changes values through FileDefaults, then looks at
 * the raw file or at a second instance on the same path. Changes are expected on disk after flush
 * or once the instance is destroyed, which is why many instances live in an inner scope or as a
 * temporary before the file is examined. The harder cases cover malformed and unreadable files,
 * leftovers of killed writers, and several processes writing at once.
 */
#include "base/Defaults.h"

#include "base/Log.h"
#include "base/Uuid.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vu {
namespace {

// Gives the raw bytes of the file. One that cannot be opened gives an empty string, the same as an
// empty file.
std::string contents(const std::filesystem::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileDefaults, WritesWholeAndReadsOnEveryUse)
{
    test::TempDir dir;
    const auto file = dir / "sub" / "defaults.json";
    // Nothing here creates the folder "sub", so the store has to. Two instances share the path,
    // and each must see the other's changes without a flush in between.
    FileDefaults a(file), b(file);
    EXPECT_EQ(a.value("x"), std::nullopt);
    a.set("x", 1);
    b.set("y", Json::array({ "p" }));
    EXPECT_EQ(a.value("y"), Json::array({ "p" }));
    EXPECT_EQ(b.value("x"), 1);
    a.remove("x");
    EXPECT_EQ(b.value("x"), std::nullopt);
    // Only a is flushed, yet the file must hold the "y" set through b and no longer the "x"
    // removed through a.
    a.flush();
    EXPECT_EQ(parseJson(contents(file)), Json({ { "y", Json::array({ "p" }) } }));
}

TEST(FileDefaults, AMalformedFileReadsEmptyAndIsKeptAsideAtTheNextWrite)
{
    test::TempDir dir;
    const auto file = dir / "defaults.json";
    // A truncated object, valid JSON that is not an object, and bytes that are no JSON at all.
    for (const std::string bad : { "{\"x\": 1,", "[1, 2]", "\x01\xff" }) {
        std::ofstream(file) << bad;
        {
            FileDefaults defaults(file);
            EXPECT_EQ(defaults.value("x"), std::nullopt);
            // Removing a key that isn't there changes nothing, so it must not cause a write; the
            // malformed file has to be unchanged after this scope.
            defaults.remove("x");
        }
        EXPECT_EQ(contents(file), bad);
        {
            FileDefaults defaults(file);
            defaults.set("y", true);
        }
        EXPECT_EQ(parseJson(contents(file)), Json({ { "y", true } }));
        std::vector<std::string> kept;
        for (auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) {
                // Each copy is noted and then deleted, so the next round finds only its own.
                // Exactly one copy with the original bytes is expected per round.
                kept.push_back(contents(entry.path()));
                std::filesystem::remove(entry.path());
            }
        EXPECT_EQ(kept, (std::vector<std::string> { bad }));
    }
}

// A file that is there but cannot be read is not an empty one: it is left as it is and not written over.
TEST(FileDefaults, AFileThatCannotBeReadIsNeverReplaced)
{
    test::TempDir dir;
    const auto file = dir / "defaults.json";
    // One way to make the path unreadable: make puts the obstacle there, untouched tells whether
    // it is still as it was made, and what labels a failure.
    struct Case {
        const char* what;
        std::function<void()> make;
        std::function<bool()> untouched;
    };
    // Neither obstacle relies on permission bits, which root would bypass. The link's target is
    // its own name, so resolving it leads back to itself until the system gives up.
    const Case cases[] = {
        { "a folder in its place (EISDIR)",
          [&] {
              std::filesystem::create_directory(file);
              std::ofstream(file / "keep") << "mine";
          },
          [&] { return std::filesystem::is_directory(file) && contents(file / "keep") == "mine"; } },
        { "a link that loops (ELOOP)", [&] { std::filesystem::create_symlink(file.filename(), file); },
          [&] { return std::filesystem::is_symlink(file) && std::filesystem::read_symlink(file) == file.filename(); } },
    };
    for (const auto& [what, make, untouched] : cases) {
        make();
        // Created before the instance and outliving it, so messages logged while the instance is
        // being destroyed are captured too.
        LogCapture logs;
        {
            FileDefaults defaults(file);
            EXPECT_EQ(defaults.value("x"), std::nullopt) << what;
            defaults.set("y", true);
        }
        EXPECT_TRUE(untouched()) << what;
        // Anything beside the obstacle and the lock file would be a leftover, such as a temporary
        // or a copy set aside.
        std::vector<std::string> beside;
        for (auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path() != file && entry.path().filename() != "defaults.json.lock")
                beside.push_back(entry.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string> {}) << what;
        const auto lines = logs.messages(LogCategory::app);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "defaults: " + file.string() + " left as it is; 1 change(s) not saved"),
                  lines.end())
            << what;
        // Clears the path for the next case. remove_all deletes a link itself without following
        // it, and a folder with its contents.
        std::filesystem::remove_all(file);
    }
}

TEST(FileDefaults, AFileThatStaysUnreadableIsLoggedOnceUntilItIsReadAgain)
{
    test::TempDir dir;
    const auto file = dir / "defaults.json";
    std::filesystem::create_directory(file);
    const auto said = [&](const LogCapture& logs) {
        const auto lines = logs.messages(LogCategory::app);
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with("defaults: cannot read " + file.string());
        });
    };
    FileDefaults defaults(file);
    LogCapture logs;
    // Five failed reads in a row must give one log line, not five.
    for (int read = 0; read < 5; ++read)
        EXPECT_EQ(defaults.value("x"), std::nullopt);
    EXPECT_EQ(said(logs), 1);

    std::filesystem::remove(file);
    std::ofstream(file) << R"({"x": 1})";
    // The good read ends the silence: the next failure is logged again and brings the count from 1
    // to 2.
    EXPECT_EQ(defaults.value("x"), Json(1));
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(defaults.value("x"), std::nullopt);
    EXPECT_EQ(said(logs), 2) << "unreadable again after a good read";
}

TEST(FileDefaults, ACorruptFileIsKeptAsideWithoutReplacingOneKeptBefore)
{
    test::TempDir dir;
    const auto file = dir / "defaults.json";
    // Kept from corruptions earlier in this second and in the next few, whenever the test runs.
    const auto now = ::time(nullptr);
    std::set<std::string> earlier;
    // Seven names, from one second back to five ahead, so a copy named after the current second
    // alone would collide with one of them.
    for (auto t = now - 1; t <= now + 5; ++t) {
        const auto name = "defaults.json.corrupt-" + std::to_string(t);
        std::ofstream(dir / name) << "old " << t;
        earlier.insert(name);
    }
    std::ofstream(file) << "{broken";
    // The temporary instance is destroyed at the end of this statement, so its change is on disk
    // before the next line reads the file.
    FileDefaults(file).set("y", true);
    EXPECT_EQ(parseJson(contents(file)), Json({ { "y", true } }));
    std::vector<std::string> kept;
    for (auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const auto name = entry.path().filename().string();
        // A copy kept earlier must still hold its own text: "defaults.json.corrupt-100" would have
        // to contain "old 100".
        if (earlier.contains(name))
            EXPECT_EQ(contents(entry.path()), "old " + name.substr(name.rfind('-') + 1));
        else if (name.starts_with("defaults.json.corrupt-"))
            kept.push_back(contents(entry.path()));
    }
    EXPECT_EQ(kept, (std::vector<std::string> { "{broken" }));
}

// A writer killed between its write and its rename leaves its temporary; the next process removes it, and
// nothing else beside the file.
TEST(FileDefaults, TemporariesLeftByAKilledWriterAreRemovedAtStart)
{
    test::TempDir dir;
    const auto file = dir / "defaults.json";
    // The shape of a temporary's name: a dot, the file's name, another dot and a UUID.
    const auto stale = "." + file.filename().string() + "." + Uuid::random().text();
    // Each name misses that shape in one respect: no UUID at the end, no leading dot, or another
    // file's name. A looser match would delete one of them.
    const std::vector<std::string> others { ".defaults.json.notes", "defaults.json." + Uuid::random().text(),
                                            ".other.json." + Uuid::random().text() };
    std::ofstream(dir / stale) << "{\"half\":";
    for (const auto& name : others)
        std::ofstream(dir / name) << "mine";
    {
        FileDefaults defaults(file);
        defaults.flush();
        EXPECT_FALSE(std::filesystem::exists(dir / stale));
    }
    for (const auto& name : others)
        EXPECT_EQ(contents(dir / name), "mine") << name;
}

TEST(FileDefaults, ChangesAreSeenAtOnceAndReachTheDiskByFlush)
{
    test::TempDir dir;
    const auto file = dir / "defaults.json";
    FileDefaults defaults(file);
    // Sets k0 to k49; removing k0 then leaves the 49 keys expected in the file.
    for (int i = 0; i < 50; ++i)
        defaults.set("k" + std::to_string(i), i);
    defaults.remove("k0");
    EXPECT_EQ(defaults.value("k49"), 49);
    EXPECT_EQ(defaults.value("k0"), std::nullopt);
    defaults.flush();
    auto stored = parseJson(contents(file));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 49u);
    EXPECT_EQ(FileDefaults(file).value("k49"), 49);
}

// Two app processes writing one file at once: the lock keeps every change.
TEST(FileDefaults, ConcurrentProcessesLoseNoKey)
{
    test::TempDir dir;
    const auto file = dir / "defaults.json";
    // Starts a child process that opens a new instance for every key, so each of its 150 changes
    // is saved separately and can meet the other child's. _exit ends the child without returning
    // into the test runner or running its exit handlers; by then each instance has been destroyed
    // by its own iteration.
    auto writer = [&](const std::string& prefix) {
        pid_t child = fork();
        if (child == 0) {
            for (int i = 0; i < 150; ++i) {
                FileDefaults defaults(file);
                defaults.set(prefix + std::to_string(i), i);
            }
            _exit(0);
        }
        return child;
    };
    // Both children are started before either is waited for, so their writes can overlap. The
    // prefixes keep their keys apart, hence 2 x 150 = 300 keys.
    const pid_t a = writer("a"), b = writer("b");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    int status = 0;
    waitpid(a, &status, 0);
    EXPECT_EQ(status, 0);
    waitpid(b, &status, 0);
    EXPECT_EQ(status, 0);
    auto stored = parseJson(contents(file));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 300u);
}

TEST(FileDefaults, AWriterKilledMidWriteLeavesAReadableFile)
{
    test::TempDir dir;
    const auto file = dir / "defaults.json";
    // Gives the file a valid "n" first, so the key must be there even if the child is killed
    // before it has saved anything.
    FileDefaults(file).set("n", 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileDefaults writer(file);
        // A large value makes each write take longer, so the kill is more likely to land inside
        // one.
        const std::string big(64 * 1024, 'v');
        // The loop has no end, so the child never gets back into the test; only the signal stops
        // it.
        for (int i = 1;; ++i)
            writer.set("n", Json { { "i", i }, { "pad", big } });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // SIGKILL cannot be caught, so the child runs no destructor and no cleanup. The wait that
    // follows makes sure it is gone before the file is read.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    auto parsed = parseJson(contents(file));
    ASSERT_TRUE(parsed && parsed->is_object());
    // How far the child got is unknown, so "n" may be 0 or an object, and only its presence is
    // checked.
    EXPECT_TRUE(parsed->contains("n"));
    EXPECT_TRUE(FileDefaults(file).value("n").has_value());
}

TEST(MemoryDefaults, StoresAndRemoves)
{
    MemoryDefaults d;
    d.set("k", "v");
    EXPECT_EQ(d.value("k"), "v");
    d.remove("k");
    EXPECT_EQ(d.value("k"), std::nullopt);
}

} // namespace
} // namespace vu
