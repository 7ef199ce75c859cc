// The login item as an XDG autostart entry, on a temporary config folder: its exact text, the quoting of the
// executable's path, removal, idempotence and what the status reads from the file.

#include "platform/XdgLoginItem.h"

#include "base/Log.h"

#include "support/TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace vu {
namespace {

// Installs, reads and removes an autostart entry below a temporary config folder and compares the
// file with text spelled out here. GLib's key-file and shell parsers serve as a second reader, so
// quoting and the off switch are checked against an implementation other than the item's own. The
// status follows from the file's text: the item's exact contents() is enabled, a switched-off
// entry requires approval, and other text counts as not registered. install() respects a
// switched-off entry, while enable() overwrites it.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    // A file that cannot be opened inserts nothing, so the result is an empty string and a
    // comparison with the expected text fails.
    buffer << in.rdbuf();
    return buffer.str();
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    // A test may write the entry before an install has made the folder, and the stream would not
    // create it.
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the next call reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// The command a desktop runs for the entry, read the way GLib's desktop-entry code reads it: the string
// value unescaped, "%%" made "%", then split by the shell rules.
std::vector<std::string> execArguments(const std::filesystem::path& file)
{
    GKeyFile* keys = g_key_file_new();
    std::vector<std::string> arguments;
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        // This takes off the key file's layer of escaping: \\" in the file becomes \" here, and
        // the shell parser below makes it a plain quote. The result is null when the key is
        // missing, which the loop condition allows for.
        gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
        std::string command;
        for (const char* c = exec; c && *c; ++c) {
            command += *c;
            // The first percent sign is already copied; skipping the second turns 100%% into 100%.
            // A single one stays as it is.
            if (c[0] == '%' && c[1] == '%')
                ++c;
        }
        g_free(exec);
        gchar** argv = nullptr;
        // An empty or badly quoted command fails here, so argv is read and freed only on success.
        // The caller then gets an empty list, which equals no expected command.
        if (g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) {
            for (gchar** a = argv; *a; ++a)
                arguments.emplace_back(*a);
            g_strfreev(argv);
        }
    }
    g_key_file_free(keys);
    return arguments;
}

// The order of the members matters: the environment override and the expected path are both built
// from the temporary folder, which therefore has to come first and is destroyed last.
class XdgLoginItemTest : public ::testing::Test {
protected:
    test::TempDir home;
    test::ScopedEnv config { "XDG_CONFIG_HOME", (home.path() / "config").string() };
    // Spelled out rather than taken from XdgLoginItem::file(), so that a changed location or name
    // shows up as a failure.
    std::filesystem::path file = home.path() / "config" / "autostart" / "com.mollwick.vu-drem.desktop";
};

TEST_F(XdgLoginItemTest, InstallsTheExactEntryOnceAndRemovesIt)
{
    XdgLoginItem item("/opt/vu/bin/vu-app", "Vu");
    EXPECT_EQ(XdgLoginItem::file(), file);
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

    ASSERT_TRUE(item.install());
    // The path is quoted even when it has no special character. A change to this text also makes
    // entries already installed differ from contents(), so their status is no longer enabled until
    // they are installed again.
    EXPECT_EQ(readText(file),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Vu\n"
              "Exec=\"/opt/vu/bin/vu-app\" --login\n"
              "Terminal=false\n"
              "NoDisplay=true\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_EQ(execArguments(file), (std::vector<std::string> { "/opt/vu/bin/vu-app", "--login" }));

    // Installing again leaves the file as it is (same inode) and no temporary beside it.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(item.install());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);

    ASSERT_TRUE(item.remove());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(item.remove()); // none is success
}

TEST_F(XdgLoginItemTest, QuotesTheExecutableSoNoCharacterChangesTheCommand)
{
    struct Case {
        const char* path;
        const char* exec; // the Exec line's value as written
    };
    // Two layers of escaping meet here. Inside double quotes the shell rules need a backslash
    // before a quote, dollar sign or backtick, and the key file needs that backslash doubled: "q"
    // becomes \"q\" and then \\"q\\" in the file. Spaces, semicolons and the other signs are
    // literal inside the quotes and stay as they are.
    const Case cases[] = {
        { "/opt/vu/bin/vu-app", R"("/opt/vu/bin/vu-app" --login)" },
        { "/home/a b/vu-app", R"("/home/a b/vu-app" --login)" },
        { "/x/\"q\"/vu-app", R"("/x/\\"q\\"/vu-app" --login)" },
        { "/x/$HOME/vu-app", R"("/x/\\$HOME/vu-app" --login)" },
        { "/x/`id`/vu-app", R"("/x/\\`id\\`/vu-app" --login)" },
        { "/x/it's;rm -rf ~|&<>*?#()/vu-app", R"("/x/it's;rm -rf ~|&<>*?#()/vu-app" --login)" },
        { "/x/é ü/vu-app", R"("/x/é ü/vu-app" --login)" },
    };
    for (const auto& c : cases) {
        XdgLoginItem item(c.path, "Vu");
        // From the second case on, the file still holds the previous path, so this also relies on
        // install() replacing an entry of another executable.
        ASSERT_TRUE(item.install()) << c.path;
        const auto text = readText(file);
        // The line breaks on both sides make the whole line match, so extra text after the command
        // would be noticed.
        EXPECT_NE(text.find(std::string("\nExec=") + c.exec + "\n"), std::string::npos) << c.path << "\n" << text;
        EXPECT_EQ(execArguments(file), (std::vector<std::string> { c.path, "--login" })) << c.path;
        EXPECT_EQ(item.status(), LoginItemStatus::enabled) << c.path;
    }
}

TEST_F(XdgLoginItemTest, EscapesTheNameAsAStringValue)
{
    XdgLoginItem item("/opt/vu-app", " Vu\nExec=evil");
    ASSERT_TRUE(item.install());
    const auto text = readText(file);
    // A reader strips a leading space, so it is written as \s. The line break is written as \n,
    // which keeps the rest inside the name instead of starting a second Exec line.
    EXPECT_NE(text.find("\nName=\\sVu\\nExec=evil\n"), std::string::npos) << text;
    EXPECT_EQ(execArguments(file), (std::vector<std::string> { "/opt/vu-app", "--login" }));
}

TEST_F(XdgLoginItemTest, LeavesAnEntryTheUserSwitchedOffAndReplacesAStaleOne)
{
    XdgLoginItem item("/opt/vu-app", "Vu");
    for (const char* off : { "Hidden=true", "X-GNOME-Autostart-enabled = false" }) {
        // contents() ends inside the [Desktop Entry] group, so an appended line belongs to it. The
        // second case repeats a key that is already true, and the later line wins.
        const std::string switchedOff = item.contents() + off + "\n";
        writeText(file, switchedOff);
        EXPECT_EQ(item.status(), LoginItemStatus::requiresApproval) << off;
        // Leaving the user's choice alone counts as success, so the result does not tell whether
        // the entry is in effect; status() does.
        ASSERT_TRUE(item.install());
        EXPECT_EQ(readText(file), switchedOff) << off;
        ASSERT_TRUE(item.remove());
        EXPECT_FALSE(std::filesystem::exists(file));
    }

    // Keys of another group do not switch the entry off.
    writeText(file, item.contents() + "[Desktop Action x]\nHidden=true\n");
    // The entry is not switched off, but the added group makes it differ from contents(), so it is
    // not enabled either.
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

    // An entry of an executable the app no longer is does not start this app.
    writeText(file, XdgLoginItem("/old/place/vu-app", "Vu").contents());
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    ASSERT_TRUE(item.install());
    EXPECT_EQ(readText(file), item.contents());
}

// Whether GLib's own key-file reader takes the entry as switched off, the way the desktops' autostart does.
bool glibReadsSwitchedOff(const std::string& text)
{
    GKeyFile* keys = g_key_file_new();
    bool off = false;
    if (g_key_file_load_from_data(keys, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
        GError* error = nullptr;
        // A missing or unreadable value gives false and sets the error, so "Hidden=yes" does not
        // switch the entry off.
        off = g_key_file_get_boolean(keys, "Desktop Entry", "Hidden", &error);
        // GLib expects an empty error on each call, so it has to be cleared before it is passed on
        // again.
        g_clear_error(&error);
        const bool enabled = g_key_file_get_boolean(keys, "Desktop Entry", "X-GNOME-Autostart-enabled", &error);
        // False alone is not enough, since a missing key or a value such as "no" also gives false.
        // Only a value read without an error switches the entry off.
        if (!error && !enabled)
            off = true;
        g_clear_error(&error);
    }
    g_key_file_free(keys);
    return off;
}

TEST_F(XdgLoginItemTest, ReadsTheSwitchAsGLibReadsIt)
{
    XdgLoginItem item("/opt/vu-app", "Vu");
    const std::string enabledLine = "X-GNOME-Autostart-enabled=true\n";
    struct Case {
        const char* hidden;  // an added Hidden line, or none
        const char* enabled; // the X-GNOME-Autostart-enabled line in place of the app's own
        bool off;
    };
    // GLib takes true and 1, or false and 0, in exactly this spelling; yes, TRUE and no are errors
    // and switch nothing off. Hidden[de] is a key of its own, and of two Hidden lines the last one
    // counts.
    const Case cases[] = {
        { "Hidden=1", "X-GNOME-Autostart-enabled=true", true },
        { "Hidden=true", "X-GNOME-Autostart-enabled=true", true },
        { "Hidden = 1 ", "X-GNOME-Autostart-enabled=true", true },
        { "Hidden=true\t", "X-GNOME-Autostart-enabled=true", true },
        { "Hidden=0", "X-GNOME-Autostart-enabled=true", false },
        { "Hidden=false", "X-GNOME-Autostart-enabled=true", false },
        { "Hidden=yes", "X-GNOME-Autostart-enabled=true", false },
        { "Hidden=TRUE", "X-GNOME-Autostart-enabled=true", false },
        { "Hidden[de]=true", "X-GNOME-Autostart-enabled=true", false },
        { "Hidden=false\nHidden=1", "X-GNOME-Autostart-enabled=true", true },
        { nullptr, "X-GNOME-Autostart-enabled=0", true },
        { nullptr, "X-GNOME-Autostart-enabled = false ", true },
        { nullptr, "X-GNOME-Autostart-enabled=1", false },
        { nullptr, "X-GNOME-Autostart-enabled=no", false },
    };
    for (const auto& c : cases) {
        auto text = item.contents();
        // contents() must hold this exact line; otherwise find() gives npos and replace() throws.
        text.replace(text.find(enabledLine), enabledLine.size(), std::string(c.enabled) + "\n");
        if (c.hidden)
            text += std::string(c.hidden) + "\n";
        const auto label = text.substr(text.find("X-GNOME"));
        // The table is held against GLib first, so a wrong expectation stops the test before the
        // item is judged by it.
        ASSERT_EQ(glibReadsSwitchedOff(text), c.off) << label;

        writeText(file, text);
        // Even the entries that read as on differ from contents() by a line, so they are not
        // registered rather than enabled.
        EXPECT_EQ(item.status(), c.off ? LoginItemStatus::requiresApproval : LoginItemStatus::notRegistered)
            << label;
        ASSERT_TRUE(item.install()) << label;
        // A switched-off text survives byte for byte; the others are rewritten to the item's own
        // form.
        EXPECT_EQ(readText(file), c.off ? text : item.contents()) << label;
    }
}

TEST_F(XdgLoginItemTest, ReportsWhatCannotBeDone)
{
    // An empty path stands for an unknown executable, for which no entry can be written.
    XdgLoginItem unnamed("", "Vu");
    EXPECT_EQ(unnamed.status(), LoginItemStatus::notFound);
    EXPECT_FALSE(unnamed.install());
    EXPECT_FALSE(std::filesystem::exists(file));

    // The autostart folder is a file: the install fails with the file system's error.
    writeText(home.path() / "config" / "autostart", "");
    XdgLoginItem item("/opt/vu-app", "Vu");
    auto installed = item.install();
    ASSERT_FALSE(installed);
    // The error names the file that blocks the folder, not the entry that was to go into it.
    EXPECT_EQ(installed.error().path, home.path() / "config" / "autostart");
}

TEST_F(XdgLoginItemTest, RefusesAnExecutableTheReadersWouldStartDifferently)
{
    struct Case {
        std::string path;
        std::string why;
    };
    // Unlike quotes and dollar signs, these characters are refused rather than escaped. The bytes
    // ff and fe cannot occur in UTF-8.
    const Case cases[] = {
        { "/x/100%/vu-app", "it holds a percent sign" },
        { "/x/%f/vu-app", "it holds a percent sign" },
        { "/x/a\\b/vu-app", "it holds a backslash" },
        { "/x/line\nbreak/vu-app", "it holds a control character" },
        { "/x/tab\there/vu-app", "it holds a control character" },
        { "/x/\xff\xfe/vu-app", "it is not UTF-8" },
    };
    for (const auto& c : cases) {
        // Made anew for each case and before the item, so the lines compared below belong to this
        // path alone.
        LogCapture log;
        XdgLoginItem item(c.path, "Vu");
        EXPECT_EQ(XdgLoginItem::unreadable(c.path), c.why);
        EXPECT_EQ(item.status(), LoginItemStatus::notFound) << c.why;
        auto installed = item.install();
        ASSERT_FALSE(installed) << c.why;
        EXPECT_EQ(installed.error().code, std::make_error_code(std::errc::invalid_argument));
        EXPECT_FALSE(item.enable()) << c.why;
        EXPECT_FALSE(std::filesystem::exists(file)) << c.why;
        const LogLine line { LogLevel::error, LogCategory::app,
                             "background: no login item can start " + c.path + ": " + c.why };
        // One line for each refused call, install() and enable(); asking for the status adds none.
        EXPECT_EQ(log.lines(), (std::vector<LogLine> { line, line }));
    }
}

TEST_F(XdgLoginItemTest, RemovesAnEntryOfAnyFormAndEnablesOneTheUserSwitchedOff)
{
    XdgLoginItem item("/opt/vu-app", "Vu");
    // Written by an older copy: another place, other keys, switched off or not.
    for (const std::string& old : { XdgLoginItem("/old/vu-app", "Vu Drem").contents(),
                                    std::string("[Desktop Entry]\nExec=/old/vu-app\n"),
                                    item.contents() + "Hidden=true\n" }) {
        writeText(file, old);
        // remove() goes by the file's place and not by its contents, so an entry that install()
        // would leave alone is deleted too.
        ASSERT_TRUE(item.remove());
        EXPECT_FALSE(std::filesystem::exists(file)) << old;
    }

    writeText(file, item.contents() + "Hidden=true\n");
    ASSERT_EQ(item.status(), LoginItemStatus::requiresApproval);
    // The difference from install(): enable() overrides the user's switch and writes the plain
    // entry again.
    ASSERT_TRUE(item.enable());
    EXPECT_EQ(readText(file), item.contents());
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

TEST(XdgLoginItemFile, FallsBackToTheHomeConfigFolder)
{
    test::ScopedEnv home("HOME", "/home/someone");
    // Unset, empty and relative values are all passed over in favour of .config below HOME,
    // because the XDG rules accept only an absolute path here.
    for (std::optional<std::string> config : { std::optional<std::string>(), std::optional<std::string>(""),
                                               std::optional<std::string>("relative/config") }) {
        test::ScopedEnv variable("XDG_CONFIG_HOME", config);
        EXPECT_EQ(XdgLoginItem::file(), "/home/someone/.config/autostart/com.mollwick.vu-drem.desktop");
    }
}

TEST(XdgLoginItemFile, NamesTheRunningExecutable)
{
    test::TempDir links;
    struct Case {
        const char* target;
        const char* executable;
    };
    // Linux adds " (deleted)" to the link of a running program whose file was removed or replaced;
    // the suffix is cut off so that the entry names the real place. A relative target gives an
    // empty path.
    const Case cases[] = {
        { "/opt/vu/bin/vu-app", "/opt/vu/bin/vu-app" },
        { "/opt/vu/bin/vu-app (deleted)", "/opt/vu/bin/vu-app" },
        { "bin/vu-app", "" },
    };
    for (const auto& c : cases) {
        const auto link = links / "exe";
        // create_symlink() fails when the name is taken, so the link of the previous case has to
        // go first. The targets need not exist, as only the link's text is read.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(c.target, link);
        EXPECT_EQ(XdgLoginItem::executableOf(link), c.executable) << c.target;
    }
    // A link that cannot be read gives an empty path instead of an exception, and an item with an
    // empty path reports notFound.
    EXPECT_EQ(XdgLoginItem::executableOf(links / "none"), "");

    auto item = XdgLoginItem::forApp();
    // The running executable is the test program itself, so the expected path is read from the
    // same kernel link.
    EXPECT_NE(item.contents().find("\"" + std::filesystem::read_symlink("/proc/self/exe").string() + "\" --login"),
              std::string::npos);
}

} // namespace
} // namespace vu
