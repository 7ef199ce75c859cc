#include "runtime/Quarantine.h"

#include "runtime/RuntimePayload.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>
#include <fstream>

namespace vu {
namespace {

namespace fs = std::filesystem;

const std::string Attribute(Quarantine::attributeName);

class QuarantineTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto probe = temp / "probe";
        std::ofstream(probe) << "probe";
        bool supported = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
        fs::remove(probe);
        if (!supported)
            GTEST_SKIP() << "no user attributes on this file system";
    }

    fs::path file(const std::string& name, mode_t mode, bool quarantined)
    {
        auto path = temp / name;
        std::ofstream(path) << "#!/bin/sh\n";
        if (quarantined)
            mark(path);
        ::chmod(path.c_str(), mode);
        return path;
    }

    static void mark(const fs::path& path)
    {
        ASSERT_EQ(::setxattr(path.c_str(), Attribute.c_str(), "0081;0;Browser;", 15, 0), 0) << std::strerror(errno);
    }
    static bool marked(const fs::path& path) { return ::lgetxattr(path.c_str(), Attribute.c_str(), nullptr, 0) >= 0; }
    static mode_t modeOf(const fs::path& path)
    {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    test::TempDir temp;
};

TEST_F(QuarantineTest, LeavesAnUnmarkedItemAsItWas)
{
    auto path = file("plain", 0555, false);
    EXPECT_TRUE(Quarantine::remove(path));
    EXPECT_EQ(modeOf(path), 0555u);
}

// Unprivileged, so that the read-only mode really refuses the removal and the write bit must be lent.
TEST_F(QuarantineTest, RemovesTheMarkFromReadOnlyItemsAndRestoresTheirMode)
{
    auto tool = file("tool", 0555, true);
    auto folder = temp / "folder";
    fs::create_directory(folder);
    mark(folder);
    fs::permissions(folder, fs::perms(0555));

    auto answer = test::unprivileged(temp.path(), [&]() -> std::string {
        for (const auto& path : { tool, folder }) {
            if (auto removed = Quarantine::remove(path); !removed)
                return path.filename().string() + ": " + removed.error().describe();
            if (marked(path))
                return path.filename().string() + " is still marked";
            if (modeOf(path) != 0555)
                return path.filename().string() + " has another mode";
        }
        return "";
    });
    EXPECT_EQ(answer, "");
}

TEST_F(QuarantineTest, LeavesALinkAndItsTargetAlone)
{
    auto target = file("target", 0755, true);
    fs::create_symlink(target, temp / "link");
    EXPECT_TRUE(Quarantine::remove(temp / "link"));
    EXPECT_TRUE(marked(target));
    EXPECT_EQ(modeOf(target), 0755u);
}

TEST_F(QuarantineTest, AMissingItemIsKeptWithItsReason)
{
    auto removed = Quarantine::remove(temp / "absent");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), Quarantine::Kept { ENOENT });
    EXPECT_EQ(removed.error().reason(), std::strerror(ENOENT));
    EXPECT_EQ(removed.error().describe(), "kept(ENOENT)");
}

// An item of another user: neither the removal nor the mode change is allowed.
TEST_F(QuarantineTest, AnItemOfAnotherUserIsKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a file to another user";
    auto path = file("theirs", 0555, true);
    ASSERT_EQ(::chown(path.c_str(), 65533, 65533), 0);
    fs::create_directory(temp / "nobody");
    fs::permissions(temp.path(), fs::perms(0755));
    auto answer = test::unprivileged(temp / "nobody", [&]() -> std::string {
        auto removed = Quarantine::remove(path);
        if (removed)
            return "removed";
        return removed.error() == Quarantine::Kept { EPERM } ? "" : removed.error().describe();
    });
    EXPECT_EQ(answer, "");
    EXPECT_TRUE(marked(path));
    EXPECT_EQ(modeOf(path), 0555u);
}

} // namespace
} // namespace vu
