#include "base/Defaults.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vu {
namespace {

std::string contents(const std::filesystem::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileDefaults, WritesWholeAndReadsOnEveryUse)
{
    test::TempDir dir;
    const auto file = dir / "sub" / "defaults.json";
    FileDefaults a(file), b(file);
    EXPECT_EQ(a.value("x"), std::nullopt);
    a.set("x", 1);
    b.set("y", Json::array({ "p" }));
    EXPECT_EQ(a.value("y"), Json::array({ "p" }));
    EXPECT_EQ(b.value("x"), 1);
    a.remove("x");
    EXPECT_EQ(b.value("x"), std::nullopt);
    EXPECT_EQ(parseJson(contents(file)), Json({ { "y", Json::array({ "p" }) } }));
}

TEST(FileDefaults, MalformedFileReadsEmptyAndIsKeptUntilTheNextWrite)
{
    test::TempDir dir;
    const auto file = dir / "defaults.json";
    std::ofstream(file) << "{\"x\": 1,";
    FileDefaults defaults(file);
    EXPECT_EQ(defaults.value("x"), std::nullopt);
    defaults.remove("x");
    EXPECT_EQ(contents(file), "{\"x\": 1,");
    defaults.set("y", true);
    EXPECT_EQ(parseJson(contents(file)), Json({ { "y", true } }));
}

TEST(FileDefaults, AWriterKilledMidWriteLeavesAReadableFile)
{
    test::TempDir dir;
    const auto file = dir / "defaults.json";
    FileDefaults(file).set("n", 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileDefaults writer(file);
        const std::string big(64 * 1024, 'v');
        for (int i = 1;; ++i)
            writer.set("n", Json { { "i", i }, { "pad", big } });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    auto parsed = parseJson(contents(file));
    ASSERT_TRUE(parsed && parsed->is_object());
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
