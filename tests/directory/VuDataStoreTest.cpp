/*
 * Pins how a server's identity becomes the identifier of its data store. A local server's
 * directory is first normalised by vuDataDirectory and then hashed; a Kestro server's gateway and
 * two ids are joined into one key and hashed the same way. The tests guard both sides of that
 * mapping: different spellings of one server must meet in one store, and different servers must
 * not.
 */
#include "directory/VuDataStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vu {
namespace {

TEST(VuDataStore, DataDirectoriesAreAbsoluteResolvedAndWithoutTrailingSlashes)
{
    test::TempDir tmp;
    const auto real = vuDataDirectory(tmp.path()); // /tmp may itself be a link
    std::filesystem::create_directories(tmp / "vus/default");
    std::filesystem::create_directory_symlink(tmp / "vus", tmp / "link");

    struct Case {
        std::filesystem::path given;
        std::filesystem::path expected;
    };
    // A directory that exists is resolved through links and dots, so "link/default" becomes
    // "vus/default". One that does not exist only loses its trailing slashes: "link/later/"
    // becomes "link/later", with the link left in.
    const Case cases[] = {
        { tmp / "vus/default", real / "vus/default" },
        { (tmp / "vus/default").string() + "/", real / "vus/default" },
        { (tmp / "vus/default").string() + "///", real / "vus/default" },
        { tmp / "link/default", real / "vus/default" },
        { tmp / "vus/./default/../default", real / "vus/default" },
        { tmp / "vus/./x/../default", tmp / "vus/./x/../default" }, // x does not exist: kept as given
        { (tmp / "vus/later").string() + "/", tmp / "vus/later" },
        { (tmp / "link/later").string() + "/", tmp / "link/later" },
        { "/", "/" },
        { "//", "/" },
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(vuDataDirectory(given), expected) << given;
}

TEST(VuDataStore, RelativeDirectoriesAreTakenFromTheWorkingDirectory)
{
    test::TempDir tmp;
    std::filesystem::create_directory(tmp / "a");
    auto before = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back before anything is
    // checked, and both relative paths are resolved in between.
    std::filesystem::current_path(tmp.path());
    auto resolved = vuDataDirectory("a/");
    auto missing = vuDataDirectory("b");
    std::filesystem::current_path(before);
    EXPECT_EQ(resolved, vuDataDirectory(tmp / "a"));
    EXPECT_EQ(missing, std::filesystem::absolute(tmp / "b"));
}

TEST(VuDataStore, StoreIdentifiersAreTheDigestsFirstBytes)
{
    // The identifiers are written out because they must not change: another key form or digest
    // would send a known server to a new, empty store.
    EXPECT_EQ(vuDataStoreID("/home/u/Library/Application Support/Vu/vus/default").text(),
              "BBB68BE4-CB10-9E3A-FF03-954E0895DE14");
    // Trailing slashes are dropped here as well, so a path that skipped vuDataDirectory gives the
    // same store.
    EXPECT_EQ(vuDataStoreID("/home/u/Library/Application Support/Vu/vus/default/"),
              vuDataStoreID("/home/u/Library/Application Support/Vu/vus/default"));
    EXPECT_EQ(vuDataStoreID("/").text(), "5E0D2608-FC1D-5650-C75A-261439C8EE29");
    EXPECT_EQ(vuDataStoreID("https://gw.example", "o1", "1b4e28ba-2fa1-11d2-883f-0016d3cca427").text(),
              "5734CA06-206F-E8FC-C307-A0EA469CC7E0");
    EXPECT_EQ(vuDataStoreKeyID("/"), vuDataStoreID("/"));
}

TEST(VuDataStore, OneServerOneStore)
{
    test::TempDir tmp;
    std::filesystem::create_directories(tmp / "vus/default");
    std::filesystem::create_directory_symlink(tmp / "vus", tmp / "link");
    EXPECT_EQ(vuDataStoreID(vuDataDirectory(tmp / "link/default/")), vuDataStoreID(vuDataDirectory(tmp / "vus/default")));
    EXPECT_NE(vuDataStoreID(vuDataDirectory(tmp / "vus/default")), vuDataStoreID(vuDataDirectory(tmp / "vus/other")));

    EXPECT_NE(vuDataStoreID("https://gw.example", "o1", "s"), vuDataStoreID("https://gw.example", "o2", "s"));
    EXPECT_NE(vuDataStoreID("https://gw.example", "o1", "s"), vuDataStoreID("http://gw.example", "o1", "s"));
    // A Kestro key begins with "kestro:", a local key is an absolute path: the two never meet.
    EXPECT_EQ(vuDataStoreID("g", "o", "s"), vuDataStoreKeyID("kestro:g/o/s"));
    EXPECT_NE(vuDataStoreID("g", "o", "s"), vuDataStoreID("/kestro:g/o/s"));
}

TEST(VuDataStore, AnIdWithASlashCannotShareAnotherServersStore)
{
    // A gateway may hold "/" itself; ids without one keep the key they always had.
    EXPECT_EQ(vuDataStoreID("https://gw.example/a", "b", "s"), vuDataStoreKeyID("kestro:https://gw.example/a/b/s"));
    EXPECT_NE(vuDataStoreID("https://gw.example/a", "b", "s"), vuDataStoreID("https://gw.example", "a/b", "s"));
    EXPECT_NE(vuDataStoreID("https://gw.example", "a", "b/s"), vuDataStoreID("https://gw.example", "a/b", "s"));
    EXPECT_NE(vuDataStoreID("https://gw.example", "a", "b/s"), vuDataStoreID("https://gw.example/a", "b", "s"));

    // A slash in either id switches the prefix to "kestro2:" and escapes all three parts, the
    // gateway included: "%" becomes "%25" and "/" becomes "%2F". The slashes that remain can then
    // only be separators.
    EXPECT_EQ(vuDataStoreID("https://gw.example", "a/b", "s"), vuDataStoreKeyID("kestro2:https:%2F%2Fgw.example/a%2Fb/s"));
    EXPECT_EQ(vuDataStoreID("g/x%", "o", "s/"), vuDataStoreKeyID("kestro2:g%2Fx%25/o/s%2F"));
    // An escape written in an id stays apart from the character it stands for.
    EXPECT_NE(vuDataStoreID("g", "a%2Fb", "s/"), vuDataStoreID("g", "a/b", "s/"));
}

} // namespace
} // namespace vu
