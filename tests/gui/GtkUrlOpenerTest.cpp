// The desktop URL opener, against a handler of the test's own: a desktop entry for the web, mail and a
// custom scheme whose program writes each address it gets to a file. The user folders GIO reads point into
// the test's folder, so no real browser is ever asked.

#include "base/Log.h"
#include "base/MainLoop.h"
#include "platform/gtk/GtkUrlOpener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace std::chrono_literals;

namespace vu {
namespace {

std::vector<std::string> readLines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class GtkUrlOpenerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home_ = new test::TempDir;
        const auto data = home_->path() / "data";
        const auto config = home_->path() / "config";
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);

        const auto handler = home_->path() / "handler";
        writeFile(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened().string() + "'\n");
        std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
        const std::string types = "x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                                  "x-scheme-handler/vu-open-test;";
        writeFile(data / "applications" / "vu-test-opener.desktop",
                  "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" + handler.string() +
                      " %u\nNoDisplay=true\nMimeType=" + types + "\n");
        std::string defaults = "[Default Applications]\n";
        for (const char* type : { "http", "https", "mailto", "vu-open-test" })
            defaults += std::string("x-scheme-handler/") + type + "=vu-test-opener.desktop\n";
        writeFile(config / "mimeapps.list", defaults);

        gtk_init();
        // GLib reads the user folders once per process; when another test read them first, ours are not seen.
        isolated_ = data == g_get_user_data_dir() && config == g_get_user_config_dir();
    }

    static void TearDownTestSuite() { delete home_; }

    void SetUp() override { std::filesystem::remove(opened()); }

    // The test's handler is seen only when GIO reads the user folders set here.
    static bool isolated() { return isolated_; }

    static std::filesystem::path opened() { return home_->path() / "opened"; }

    static inline test::TempDir* home_ = nullptr;
    static inline bool isolated_ = false;
};

TEST_F(GtkUrlOpenerTest, EachAddressReachesTheSchemesHandlerVerbatim)
{
    const std::vector<std::string> addresses {
        "http://127.0.0.1:9/a%20path/?q=a%20b&x=1#part",
        "https://example.com/",
        "mailto:someone@example.com?subject=Hello%20there",
        "vu-open-test://open/abc/route?x=%2F",
    };
    if (!isolated())
        GTEST_SKIP() << "GIO read the user folders before this test; run it in a process of its own (ctest does)";
    GtkUrlOpener opener;
    for (const auto& address : addresses)
        opener.open(*Url::parse(address));

    ASSERT_TRUE(runMainLoopUntil([&] { return readLines(opened()).size() >= addresses.size(); }, 20s))
        << readLines(opened()).size() << " of " << addresses.size() << " arrived";
    runMainLoopUntil([] { return false; }, 300ms); // nothing more arrives
    auto arrived = readLines(opened());
    std::sort(arrived.begin(), arrived.end());
    auto expected = addresses;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(arrived, expected);
}

// No desktop handles the made-up scheme, so this holds whichever user folders GIO reads.
TEST_F(GtkUrlOpenerTest, AnAddressNobodyHandlesIsLoggedWithoutTheAddress)
{
    LogCapture capture;
    GtkUrlOpener opener;
    std::optional<bool> taken;
    opener.open(*Url::parse("vu-nobody-test://secret-token@host/private"), [&](bool opened) { taken = opened; });

    ASSERT_TRUE(runMainLoopUntil([&] { return taken.has_value(); }, 10s));
    EXPECT_FALSE(*taken) << "the caller hears that nothing took the address";
    const auto messages = capture.messages(LogCategory::app);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("could not open a vu-nobody-test address")) << messages[0];
    EXPECT_EQ(messages[0].find("secret"), std::string::npos) << messages[0];
    EXPECT_FALSE(std::filesystem::exists(opened()));
}

} // namespace
} // namespace vu
