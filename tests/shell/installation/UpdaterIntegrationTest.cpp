// Updates end to end: a feed and archive served over HTTPS from 127.0.0.1 with a certificate authority made
// for the test and handed to the app's libsoup session, archives packed and signed with tools/vu-release,
// the real framework unpacking beside a real bundle tree, and the real relaunch script. A good update is
// found, installed and relaunched; every bad one is refused with one log line and nothing installed.

#include "shell/installation/FeedUpdateFramework.h"
#include "shell/installation/HiddenItems.h"
#include "shell/installation/TreeFiles.h"
#include "shell/installation/Relaunch.h"
#include "shell/installation/TarMaker.h"
#include "shell/installation/UpdateCommands.h"
#include "shell/installation/Updater.h"

#include "base/Log.h"
#include "base/Sha256.h"
#include "platform/fake/FakeAppAlerts.h"
#include "platform/gtk/SoupHttpSession.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

using namespace std::chrono_literals;

// The leak checker's tracer crashes reading the dynamic TLS of the modules GIO loads for TLS; without
// following __tls_get_addr it scans everything else and still checks for leaks.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace vu {
namespace {

namespace fs = std::filesystem;
using test::read;
using test::write;

// Runs a command line; answers its standard output, throwing when it fails.
std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char chunk[4096];
    // Reading to the end before pclose keeps a command with much output from blocking on a full
    // pipe.
    while (std::size_t got = fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, got);
    // pclose answers the wait status, so a non-zero exit and death by a signal both throw.
    // Standard error is not captured and goes wherever the test's own goes.
    if (pclose(pipe) != 0)
        throw std::runtime_error("failed: " + command);
    return output;
}

// Single quotes keep the shell from splitting or expanding the path; the path itself must hold no
// single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A bundle tree of the app at `version`; its bin/vu-app writes its own path into `marker` when started.
void makeTree(const fs::path& root, const std::string& version, const fs::path& marker)
{
    // The version is fixed when the script is written, but $0 is filled in when it runs. The
    // marker therefore tells both which copy was started and from which place.
    write(root / "bin/vu-app", "#!/bin/sh\necho \"$0 " + version + "\" > '" + marker.string() + "'\n");
    // Execute permission for the owner is needed twice: the test starts the script itself, and an
    // update without an executable bin/vu-app is refused.
    fs::permissions(root / "bin/vu-app", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    write(root / "share/vu-app/bundle.json",
          R"({"identifier":"com.mollwick.vu-drem","version":")" + version + R"("})");
    // The text differs between versions, so reading this one file shows which tree stands in
    // place.
    write(root / "share/vu-app/runtime/MANIFEST", "payload " + version + "\n");
}

using test::hiddenItems;

// Certificates and keys are made once for the suite; each test gets its own bundle, servers and
// log. A test first publishes an update, which fills feedText and archiveBytes, may then spoil the
// feed, and calls start, which builds the framework and the updater and lets the first check run.
// The bundle on disk, the log lines and the servers' request lists then show what happened.
class UpdaterIntegrationTest : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        // Held by pointer because it is shared by the suite's tests and has to be deleted, folder
        // and all, in TearDownTestSuite.
        authority = new test::TempDir();
        const auto& d = authority->path();
        // One command makes the authority, and a server certificate signed by it. The address goes
        // into subjectAltName because TLS clients match an address there; the common name alone
        // would not do.
        run("cd " + quoted(d) + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
            " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Vu Test Authority' 2>/dev/null"
            " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key"
            " -out server.csr -subj '/CN=127.0.0.1' 2>/dev/null"
            " && printf 'subjectAltName=IP:127.0.0.1\\n' > server.ext"
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
            " -extfile server.ext -out server.pem 2>/dev/null");
        // keygen prints the public key, which becomes the app's setting, and leaves the signing
        // key in the file. The trailing newline is cut off below so that the setting holds the
        // key's text alone.
        publicKey = new std::string(run(tool() + " keygen " + quoted(d / "signing.pem")));
        while (!publicKey->empty() && publicKey->back() == '\n')
            publicKey->pop_back();
        // A second signer whose public key is thrown away: what it signs is sound in itself but
        // not signed for this app.
        run(tool() + " keygen " + quoted(d / "other.pem") + " >/dev/null");
    }
    static void TearDownTestSuite()
    {
        delete authority;
        delete publicKey;
    }
    // The answer is already quoted, so callers append arguments after a space and must not quote
    // it again.
    static std::string tool() { return quoted(fs::path(VU_SOURCE_DIR) / "tools/vu-release"); }

    UpdaterIntegrationTest()
    {
        // Both trees write to the same marker file, so the marker's content decides which version
        // ran.
        makeTree(bundle, "1.0.0", temp / "started");
        makeTree(temp / "next/tree", "2.0.0", temp / "started");
        // The snapshot must come after makeTree and before an updater exists; later comparisons
        // take it as the untouched bundle.
        old = before();
        serve();
    }

    // What the servers answer unless a case says otherwise.
    void serve()
    {
        // The handler reads feedText when a request comes in, not when it is set up. A test may
        // therefore publish or edit the feed after this call, as long as it does so before the
        // check.
        server.on("/feed.json", [this](const auto&) { return test::HttpTestServer::Answer { 200, {}, feedText }; });
        server.on("/vu-2.0.0.tar.gz",
                  [this](const auto&) { return test::HttpTestServer::Answer { 200, {}, archiveBytes }; });
        // The target on the plain server holds the same good archive. A client that followed the
        // redirect would get a valid update, so only the rule about https stands in its way.
        server.on("/moved.tar.gz", [this](const auto&) {
            return test::HttpTestServer::Answer { 302, { { "Location", plain.url("/vu-2.0.0.tar.gz") } }, "" };
        });
        plain.on("/vu-2.0.0.tar.gz",
                 [this](const auto&) { return test::HttpTestServer::Answer { 200, {}, archiveBytes }; });
    }

    ~UpdaterIntegrationTest() override
    {
        // The updater goes before the framework it uses. Draining the main loop then lets
        // callbacks still queued run while the servers, session and log exist, since members are
        // destroyed after this body.
        updater.reset();
        framework.reset();
        test::drainMainLoop();
        // Killing alone would leave a zombie; waitpid reaps it. The guard matters because kill
        // with -1 would signal every process the user may signal.
        if (sleeper > 0) {
            kill(sleeper, SIGKILL);
            waitpid(sleeper, nullptr, 0);
        }
    }

    // Maps each regular file's path within the bundle to its content, as of the moment of the
    // call; tests also call it after an update to compare with old. Permissions and empty folders
    // are not part of it.
    std::map<std::string, std::string> before() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(bundle))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), bundle).string()] = read(entry.path());
        return files;
    }

    // Packs and signs the next version with the tool; `key` names the signing key.
    void publish(const std::string& key = "signing.pem", const std::string& path = "/vu-2.0.0.tar.gz")
    {
        // The tree is packed at this moment, so changes to next/tree have to be made before
        // publishing.
        const auto archive = temp / "next/vu-2.0.0.tar.gz";
        run(tool() + " pack " + quoted(temp / "next/tree") + " " + quoted(archive));
        archiveBytes = read(archive);
        // sign prints the finished feed. The path is only the address the feed states, so it can
        // name one that redirects while the signature still fits the archive.
        feedText = run(tool() + " sign " + quoted(authority->path() / key) + " " + quoted(archive) + " 2.0.0 "
                       + server.url(path));
    }
    void publishArchive(std::string bytes)
    {
        // The bytes are signed with the right key, so size, hash and signature all match. A
        // hostile archive thus gets past those checks and is judged by the unpacker.
        archiveBytes = std::move(bytes);
        write(temp / "next/raw", archiveBytes);
        feedText = run(tool() + " sign " + quoted(authority->path() / "signing.pem") + " "
                       + quoted(temp / "next/raw") + " 2.0.0 " + server.url("/vu-2.0.0.tar.gz"));
    }
    void editFeed(const std::function<void(nlohmann::json&)>& edit)
    {
        // The feed is edited after signing. The signature covers the archive's bytes, not the
        // feed's fields, so a changed version or size leaves it valid.
        auto feed = nlohmann::json::parse(feedText);
        edit(feed);
        feedText = feed.dump();
    }

    // `edit` changes the settings and the app's identity first; without `waitForFirstCheck` it returns while
    // the first check may still run.
    void start(const std::function<void(FeedUpdateFramework::Settings&, AppIdentity&)>& edit = {},
               bool waitForFirstCheck = true)
    {
        // This process plays the running app: the relaunch script waits for it to end, and a test
        // ends it by a kill. If it cannot be started, the id stays -1 and the cleanup skips it.
        sleeper = ChildProcess::spawn("/bin/sleep", { "60" }, ChildProcess::Leading::group, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt)
                      .value_or(-1);
        FeedUpdateFramework::Settings settings;
        settings.bundle = bundle;
        settings.identifier = "com.mollwick.vu-drem";
        settings.version = "1.0.0";
        settings.publicKey = *publicKey;
        FeedUpdateFramework::Hooks hooks;
        // The real script is arranged, but told to wait for the sleeper and not for the test's own
        // process. Its process id is kept so that a test can wait for the script to finish.
        hooks.relaunch = [this](const fs::path& tree) {
            auto shell = Relaunch::arrange(tree, std::nullopt, sleeper, 60s);
            relaunchShell = shell.value_or(-1);
            return shell.has_value();
        };
        // Quitting is only counted, because the test process has to live on to look at the result.
        hooks.quit = [this] { ++quits; };
        AppIdentity identity;
        identity.updateFeed = server.url("/feed.json");
        // The edit comes after the defaults and before make, so it can replace each of them and
        // still take effect.
        if (edit)
            edit(settings, identity);
        framework = FeedUpdateFramework::make(settings, session, clock, alerts, hooks);
        updater = Updater::make(identity, framework, clock, std::make_shared<ReminderAlert>(alerts),
                                std::make_shared<AppActivation>([] { return true; }));
        updater->start();
        // The first check runs at once; it has ended when a check can be made again.
        if (waitForFirstCheck)
            runMainLoopUntil([&] { return framework->canCheckForUpdates() && !server.requests().empty(); }, 30s);
    }

    // A refusal has four sides: no update is waiting, exactly this one line was logged for the
    // app, every file of the bundle has its old content, and no download or half-unpacked tree is
    // left beside it.
    void expectRefused(const std::string& line)
    {
        EXPECT_EQ(updater->state(), UpdateState::noUpdate);
        EXPECT_EQ(log.messages(LogCategory::app), (std::vector<std::string> { line }));
        EXPECT_EQ(before(), old);
        EXPECT_TRUE(hiddenItems(apps).empty());
    }

    static inline test::TempDir* authority = nullptr;
    static inline std::string* publicKey = nullptr;

    // The order of these members matters: apps is built from temp, and bundle from apps.
    test::TempDir temp;
    fs::path apps = temp / "apps";
    fs::path bundle = apps / "vu-app";
    std::map<std::string, std::string> old;
    // These paths need the authority already made, which holds because googletest runs
    // SetUpTestSuite before it constructs the first fixture.
    test::HttpTestServer server { (authority->path() / "server.pem").string(),
                                  (authority->path() / "server.key").string() };
    // Serves over http without TLS. Redirects point at it, and its list of requests must stay
    // empty.
    test::HttpTestServer plain;
    std::string feedText;
    std::string archiveBytes;
    // The test's authority has to be handed over: no system store knows it, and the TLS handshake
    // with the server would fail.
    SoupHttpSession session { Clock::continuous(), authority->path() / "ca.pem" };
    ManualClock clock;
    FakeAppAlerts alerts;
    LogCapture log;
    std::shared_ptr<FeedUpdateFramework> framework;
    std::shared_ptr<Updater> updater;
    pid_t sleeper = -1;
    // Stays -1 until the relaunch hook runs, so a test can tell that no relaunch was arranged.
    pid_t relaunchShell = -1;
    int quits = 0;
};

TEST_F(UpdaterIntegrationTest, AGoodUpdateIsFoundInstalledAndRelaunched)
{
    publish();
    start();
    ASSERT_EQ(updater->state(), UpdateState::ready) << ::testing::PrintToString(log.messages());
    EXPECT_EQ(framework->waitingVersion(), "2.0.0");
    EXPECT_EQ(before(), old); // nothing changes before the install
    // Exactly one item: a second would be a download that was not cleaned up.
    ASSERT_EQ(hiddenItems(apps).size(), 1u); // the unpacked update waits beside the bundle

    updater->restartToUpdate();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(read(bundle / "share/vu-app/runtime/MANIFEST"), "payload 2.0.0\n");
    EXPECT_TRUE(hiddenItems(apps).empty()); // the old copy is gone
    EXPECT_EQ(log.messages(LogCategory::app),
              (std::vector<std::string> { "update: 2.0.0 is downloaded and waits to be installed",
                                          "update: 2.0.0 is installed" }));
    // The relaunch waits for the old process, then starts the new tree.
    kill(sleeper, SIGKILL);
    // A killed child keeps its process id until it is reaped, so the script could still see the
    // old process without this call.
    waitpid(sleeper, nullptr, 0);
    // The id is free for reuse once reaped; -1 keeps the destructor from killing a stranger.
    sleeper = -1;
    int status = 0;
    ASSERT_GT(relaunchShell, 0);
    waitpid(relaunchShell, &status, 0);
    // The started app may write its marker a little after the script has ended, so this polls up
    // to 100 times at 20 ms, two seconds in all.
    for (int i = 0; i < 100 && read(temp / "started").empty(); ++i)
        usleep(20'000);
    // The path is the bundle's usual place, which shows that the new version runs from there and
    // not from the folder it was unpacked into.
    EXPECT_EQ(read(temp / "started"), (bundle / "bin/vu-app").string() + " 2.0.0\n");
}

TEST_F(UpdaterIntegrationTest, AnArchiveMovedToAnotherHttpsAddressIsFollowed)
{
    server.on("/elsewhere.tar.gz", [this](const auto&) {
        return test::HttpTestServer::Answer { 302, { { "Location", server.url("/vu-2.0.0.tar.gz") } }, "" };
    });
    publish("signing.pem", "/elsewhere.tar.gz");
    start();
    ASSERT_EQ(updater->state(), UpdateState::ready) << ::testing::PrintToString(log.messages());
    // One request at the target shows that the redirect was followed, and that the archive was
    // fetched once.
    EXPECT_EQ(server.requestsFor("/vu-2.0.0.tar.gz").size(), 1u);
    // The unpacked update alone waits beside the bundle: the download is gone.
    EXPECT_EQ(hiddenItems(apps).size(), 1u);
}

TEST_F(UpdaterIntegrationTest, AWaitingUpdateGoesInPlaceWhenTheAppQuits)
{
    publish();
    start();
    ASSERT_EQ(updater->state(), UpdateState::ready);
    // A check the user asks for now finds nothing newer than what waits, and says so.
    updater->checkForUpdates();
    runMainLoopUntil([&] { return !alerts.shown.empty(); }, 30s);
    ASSERT_FALSE(alerts.shown.empty());
    EXPECT_EQ(alerts.last().messageText, "An update is ready.");
    EXPECT_EQ(alerts.last().informativeText, "Vu 2.0.0 is downloaded. Choose Restart to Update to install it.");
    // Quitting puts the update in place without the two hooks: the app is ending anyway, and the
    // user did not ask for a restart. That is why quits stays 0 and no relaunch script exists.
    updater->appWillTerminate();
    EXPECT_EQ(read(bundle / "share/vu-app/bundle.json"), R"({"identifier":"com.mollwick.vu-drem","version":"2.0.0"})");
    EXPECT_TRUE(hiddenItems(apps).empty());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(relaunchShell, -1);
}

TEST_F(UpdaterIntegrationTest, NothingNewerInstallsNothingAndAUserCheckSaysSo)
{
    publish();
    // The archive stays good and correctly signed; only the version is lowered to the one already
    // running. Being equal is not newer, so the check ends before a download.
    editFeed([](nlohmann::json& feed) { feed["version"] = "1.0.0"; });
    start();
    EXPECT_EQ(updater->state(), UpdateState::noUpdate);
    EXPECT_EQ(server.requestsFor("/vu-2.0.0.tar.gz").size(), 0u); // nothing downloaded
    updater->checkForUpdates();
    runMainLoopUntil([&] { return !alerts.shown.empty(); }, 30s);
    ASSERT_FALSE(alerts.shown.empty());
    EXPECT_EQ(alerts.last().messageText, "You're up to date.");
    EXPECT_EQ(alerts.last().informativeText, "Vu 1.0.0 is the newest version.");
    // Finding nothing newer is an ordinary outcome and leaves no line in the log.
    EXPECT_TRUE(log.messages(LogCategory::app).empty());
    EXPECT_EQ(before(), old);
}

TEST_F(UpdaterIntegrationTest, ABadUpdateIsRefusedWithOneLogLineAndNothingInstalled)
{
    struct Case {
        const char* name;
        std::function<void(UpdaterIntegrationTest&)> serve;
        std::string line;
    };
    // Each expected line is matched as a beginning, because some messages go on with byte counts
    // that depend on how the archive was packed.
    const std::vector<Case> cases {
        { "another key's signature", [](auto& t) { t.publish("other.pem"); },
          "the update was refused: the archive's signature does not verify" },
        { "a wrong size",
          [](auto& t) {
              // The archive is one byte longer than the feed says, while its hash and signature
              // still fit.
              t.publish();
              t.editFeed([](nlohmann::json& f) { f["size"] = f["size"].template get<std::uint64_t>() - 1; });
          },
          "the update was refused: the archive has " },
        { "a wrong hash",
          [](auto& t) {
              // Size and signature still fit, so the hash alone gives the refusal.
              t.publish();
              t.editFeed([](nlohmann::json& f) { f["sha256"] = hex(Sha256::of("something else")); });
          },
          "the update was refused: the archive's SHA-256 is not the feed's" },
        { "a redirect to http", [](auto& t) { t.publish("signing.pem", "/moved.tar.gz"); },
          "the update was refused: the archive was redirected to an address that is not https" },
        { "a feed that redirects to http",
          [](auto& t) {
              t.publish();
              // The feed is held to the same rule as the archive. The plain server has no feed to
              // give, but a request for it would still be recorded.
              t.server.on("/feed.json", [&t](const auto&) {
                  return test::HttpTestServer::Answer { 302, { { "Location", t.plain.url("/feed.json") } }, "" };
              });
          },
          "the update was refused: the feed was redirected to an address that is not https" },
        { "an archive without end",
          [](auto& t) {
              t.publish();
              // The refusal has to come while bytes are still arriving; a client that waited for
              // the end of the answer would not get to its checks.
              t.server.on("/vu-2.0.0.tar.gz", [&t](const auto&) {
                  return test::HttpTestServer::Answer { 200, {}, t.archiveBytes, false, true };
              });
          },
          "the update was refused: the archive has more than " },
        { "an archive that ends short",
          [](auto& t) {
              t.publish();
              // The feed promises 100 bytes more than the server sends, and the complete answer
              // falls short of it.
              t.editFeed([](nlohmann::json& f) { f["size"] = f["size"].template get<std::uint64_t>() + 100; });
          },
          "the update was refused: the archive has " },
        { "a feed over its bound",
          [](auto& t) {
              t.publish();
              // 64 * 1024 blanks are 65536 bytes, so together with the feed's own text the answer
              // is over the bound. Trailing blanks are valid JSON, so nothing but the length can
              // refuse it.
              t.feedText += std::string(64 * 1024, ' ');
          },
          "the update was refused: the feed has more than 65536 bytes" },
        { "a feed without end",
          [](auto& t) {
              t.publish();
              t.server.on("/feed.json", [&t](const auto&) {
                  return test::HttpTestServer::Answer { 200, {}, t.feedText, false, true };
              });
          },
          "the update was refused: the feed has more than 65536 bytes" },
        { "a \"..\" entry",
          [](auto& t) {
              test::TarMaker tar;
              // The first two entries are harmless; the third one's name alone refuses the
              // archive, although the signature is right.
              t.publishArchive(tar.folder("bin").file("bin/vu-app", "x", 0755).file("../escaped", "x").bytes());
          },
          "the update was refused: the entry \"../escaped\" leaves the tree" },
        { "an absolute path",
          [](auto& t) {
              test::TarMaker tar;
              t.publishArchive(tar.file("/tmp/escaped-update", "x").bytes());
          },
          "the update was refused: the entry \"/tmp/escaped-update\" leaves the tree" },
        { "a link out",
          [](auto& t) {
              test::TarMaker tar;
              t.publishArchive(tar.folder("share").symlink("share/vu-app", "../../..").bytes());
          },
          "the update was refused: the link \"share/vu-app\" points out of the tree" },
        { "another app",
          [](auto& t) {
              // The record is changed before packing, so the archive is correctly signed and
              // unpacks. The refusal comes from comparing the identifier with the app's own.
              write(t.temp / "next/tree/share/vu-app/bundle.json", R"({"identifier":"org.example","version":"2.0.0"})");
              t.publish();
          },
          "the update was refused: the update is not this app (its bundle record names another identifier)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case's updater and framework go first, so that nothing they still log lands in
        // the cleared log.
        updater.reset();
        framework.reset();
        log.clear();
        // Puts back the usual answers after a case that replaced one; makeTree likewise restores
        // the record that a case may have rewritten.
        serve();
        makeTree(temp / "next/tree", "2.0.0", temp / "started");
        c.serve(*this);
        start();
        const auto lines = log.messages(LogCategory::app);
        // The count is asserted before the first line is read, since an empty list would have
        // none.
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_TRUE(lines[0].starts_with(c.line)) << lines[0];
        expectRefused(lines[0]);
        EXPECT_FALSE(fs::exists(temp / "escaped"));
        // The list is not cleared between cases, so one request to the plain server fails this and
        // each later case.
        EXPECT_FALSE(fs::exists("/tmp/escaped-update"));
        // Nothing is ever asked of an address that is not https.
        EXPECT_TRUE(plain.requests().empty());
        // start spawns a new sleeper for each case and overwrites the id, so this one has to be
        // ended here; the destructor would know only the last.
        if (sleeper > 0) {
            kill(sleeper, SIGKILL);
            waitpid(sleeper, nullptr, 0);
            sleeper = -1;
        }
    }
}

TEST_F(UpdaterIntegrationTest, ACheckThatGoesWrongTellsTheUserInPlainSentencesAndTheLogTheDetail)
{
    struct Case {
        const char* name;
        std::function<void(UpdaterIntegrationTest&)> serve;
        std::string feed; // the feed's address; the test server's when empty
        std::string words;
        std::string line;
    };
    // Nothing is expected to listen on port 1, so the connection fails at once. The sentence for
    // the user leaves out the technical reason, which the log line carries.
    const std::vector<Case> cases {
        { "nobody answers at the address", [](auto& t) { t.publish(); }, "https://127.0.0.1:1/feed.json",
          "The update server couldn't be reached. Check that this computer is online, then try again.",
          "the update check failed: the feed could not be fetched: " },
        { "another key's signature", [](auto& t) { t.publish("other.pem"); }, "",
          "The update that was offered couldn't be verified, so it wasn't installed.",
          "the update was refused: the archive's signature does not verify" },
        // Last: the feed stays unanswered from here on.
        { "the server has trouble",
          [](auto& t) {
              t.publish();
              t.server.on("/feed.json", [](const auto&) { return test::HttpTestServer::Answer { 503, {}, "" }; });
          },
          "", "The update server couldn't give out the update just now. Try again later.",
          "the update check failed: the feed was answered with status 503" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updater.reset();
        framework.reset();
        alerts.shown.clear();
        c.serve(*this);
        // start is told not to wait: its wait also needs a request at the test server, and in the
        // first case the feed's address is elsewhere, so it would sit out the full 30 seconds.
        start([&](auto&, AppIdentity& identity) {
            if (!c.feed.empty())
                identity.updateFeed = c.feed;
        }, false);
        // The automatic first check has to end before the user's can begin. Its log line is then
        // cleared, so the one line counted below comes from the user's check.
        runMainLoopUntil([&] { return framework->canCheckForUpdates(); }, 30s);
        log.clear();
        updater->checkForUpdates();
        runMainLoopUntil([&] { return !alerts.shown.empty(); }, 30s);
        ASSERT_FALSE(alerts.shown.empty());
        EXPECT_EQ(alerts.last().messageText, "Vu couldn't check for updates.");
        EXPECT_EQ(alerts.last().informativeText, c.words);
        const auto lines = log.messages(LogCategory::app);
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_TRUE(lines[0].starts_with(c.line)) << lines[0];
    }
}

TEST_F(UpdaterIntegrationTest, WhileTheArchiveDownloadsTheCheckCommandSaysSo)
{
    publish();
    // It stays false throughout, so the archive request is held until the client gives up.
    bool answer = false;
    // Held until the test lets it go, as a slow download is.
    server.on("/vu-2.0.0.tar.gz", [&](const auto&) { return test::HttpTestServer::Answer { 200, {}, archiveBytes, !answer }; });
    // The two-second limit ends the held download within the test. start must not wait, because
    // its wait ends when a check can be made again, and by then the download would be over.
    start([](FeedUpdateFramework::Settings& settings, auto&) { settings.archiveTimeout = std::chrono::seconds(2); },
          false);
    ASSERT_TRUE(runMainLoopUntil([&] { return updater->isDownloading(); }, 30s));
    EXPECT_FALSE(updater->canCheckForUpdates());
    auto section = UpdateCommands::section(updater.get());
    ASSERT_TRUE(section);
    EXPECT_EQ(section->items.front().title, "Downloading Update…");
    // The action's name stays the same while the title changes with the state.
    EXPECT_EQ(section->items.front().action, "app.check-for-updates");
    // The download gives up; the command offers a check again.
    ASSERT_TRUE(runMainLoopUntil([&] { return !updater->isDownloading() && updater->canCheckForUpdates(); }, 30s));
    // The section shows the state at the time it was built, so it has to be asked for again.
    section = UpdateCommands::section(updater.get());
    EXPECT_EQ(section->items.front().title, "Check for Updates…");
}

TEST_F(UpdaterIntegrationTest, AFolderThatCannotBeWrittenToIsTheOneNamed)
{
    struct Case {
        fs::path bundle;
        fs::path named;
    };
    // Both places must be writable, and the message names the one that is not. For gone/vu-app the
    // holding folder is missing, so gone is named and not the bundle in it.
    const Case cases[] = {
        { temp / "gone/vu-app", temp / "gone" },
        // The folder holding it can be written to, the bundle itself not (here: it is not there).
        { apps / "other-app", apps / "other-app" },
    };
    for (const auto& c : cases) {
        FeedUpdateFramework::Settings settings;
        settings.bundle = c.bundle;
        settings.publicKey = *publicKey;
        // Empty hooks are enough, as start refuses before an update could use them.
        auto framework = FeedUpdateFramework::make(settings, session, clock, alerts, {});
        const auto started = framework->start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), "the folder " + c.named.string() + " cannot be written to");
    }
}

TEST_F(UpdaterIntegrationTest, AFailureDuringTheSwapLeavesTheOldCopyWorking)
{
    publish();
    start();
    ASSERT_EQ(updater->state(), UpdateState::ready);
    // The unpacked update vanishes before the install: the exchange finds nothing to put in place.
    for (const auto& hidden : hiddenItems(apps))
        fs::remove_all(hidden);
    // Drops the line about the finished download, so the first line left is about the install.
    log.clear();
    updater->restartToUpdate();
    // The app must not quit when the install failed, or the user would lose the running copy for
    // nothing. The state falls back to no update, since what was waiting is gone.
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(before(), old);
    EXPECT_EQ(updater->state(), UpdateState::noUpdate);
    const auto lines = log.messages(LogCategory::app);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("the update could not be installed: file(ENOENT")) << lines[0];
    // Comparing contents does not cover permissions, so the old copy is really started. The &&
    // prints the marker only if that start succeeded, and the marker must name version 1.0.0.
    EXPECT_EQ(run(quoted(bundle / "bin/vu-app") + " && cat " + quoted(temp / "started")),
              (bundle / "bin/vu-app").string() + " 1.0.0\n");
}

} // namespace
} // namespace vu
