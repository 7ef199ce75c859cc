/*
 * Checks a feed for a newer version, downloads and verifies its archive, unpacks it beside the
 * bundle and swaps it in on quit or on request. start spawns schedule, which runs check over and
 * over, and checkForUpdates runs the same check for the user; checking_ keeps the two from
 * overlapping. check hands the network and disk work to runCycle and keeps a tree it found in
 * waiting_, which install later takes out and exchanges with the bundle. The coroutines let go of
 * the framework while they wait, so it can be destroyed during a check or between two, and an
 * unpacked tree then has to be removed by whoever still knows its path.
 */
#include "shell/installation/FeedUpdateFramework.h"

#include "base/Log.h"
#include "base/Tr.h"
#include "base/Worker.h"
#include "shell/AppName.h"
#include "shell/installation/BundleSwap.h"
#include "shell/installation/UpdateArchive.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vu {

namespace fs = std::filesystem;

namespace {

// What the user is told of a check that went wrong; the log has the details.
enum class Trouble { unreachable, serverTrouble, untrusted, unpacking };

// How a check ended: with an update reported, with none newer, or with why not.
struct CheckResult {
    // `failed` is for a check that could not be carried through, `refused` for an answer or
    // archive that was not accepted. Both are handled alike in check; only the log line differs.
    enum class Kind { found, upToDate, failed, refused } kind;
    // For `found` this is the path of the unpacked tree, not a problem; for `failed` and `refused`
    // it is the reason that goes to the log and the delegate.
    std::string problem;
    // The version the feed names, for `found` and `upToDate`; empty otherwise.
    std::string version;
    // Read only for `failed` and `refused`, to choose the words of the alert.
    Trouble trouble = Trouble::untrusted;
};

CheckResult failed(std::string problem, Trouble trouble)
{
    return { CheckResult::Kind::failed, std::move(problem), {}, trouble };
}
CheckResult refused(std::string problem, Trouble trouble = Trouble::untrusted)
{
    return { CheckResult::Kind::refused, std::move(problem), {}, trouble };
}

// A few plain sentences for the alert, in the user's language.
std::string troubleWords(Trouble trouble, const fs::path& bundle)
{
    switch (trouble) {
    case Trouble::unreachable:
        return tr("The update server couldn't be reached. Check that this computer is online, then try again.");
    case Trouble::serverTrouble:
        return tr("The update server couldn't give out the update just now. Try again later.");
    case Trouble::untrusted:
        return tr("The update that was offered couldn't be verified, so it wasn't installed.");
    case Trouble::unpacking:
        // The folder named is the bundle's parent, because both the archive and the unpacked tree
        // are put there.
        return tr("The update couldn't be unpacked in %@. Check that the folder can be written to and has room, "
                  "then try again.",
                  { bundle.parent_path().string() });
    }
    // Each case above returns, so this is reached only by a value outside the enumeration.
    return {};
}

// Used on the feed's address before anything is asked, and again on the address an answer finally
// came from.
bool isHttps(const Url& url) { return url.scheme() == "https" && url.host() && !url.host()->empty(); }

// A feed names a version, an address, a size, a hash and a signature: a few hundred bytes.
constexpr std::uint64_t kMostFeedBytes = 64 * 1024;

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// An answer over https only, the redirects included; none with what went wrong.
std::expected<HttpResponse, CheckResult> answered(HttpSession::Result result, const std::string& what,
                                                  std::uint64_t most, const std::string& stated)
{
    // The limit counts as a refusal, since the server did answer; any other transport error is
    // reported as unreachable. With a feed that states 5000 bytes, a longer archive gives "the
    // archive has more than 5000 bytes, the feed says 5000".
    if (!result) {
        if (result.error().kind == HttpErrorKind::tooLarge)
            return std::unexpected(refused(what + " has more than " + std::to_string(most) + " bytes" + stated));
        return std::unexpected(failed(what + " could not be fetched: " + result.error().describe(), Trouble::unreachable));
    }
    if (!isHttps(result->url))
        return std::unexpected(refused(what + " was answered from an address that is not https"));
    // Only redirects to https are followed; one that is the answer leads elsewhere, where nothing was asked.
    if (isRedirect(result->status))
        return std::unexpected(refused(what + " was redirected to an address that is not https"));
    // This comes after the redirect test, which has its own message. Other success codes are
    // turned away as well: a 206 would carry only part of the body.
    if (result->status != 200)
        return std::unexpected(failed(what + " was answered with status " + std::to_string(result->status),
                                      Trouble::serverTrouble));
    return std::move(*result);
}

// A request that follows redirects to https alone and takes at most `most` bytes of body.
HttpRequest bounded(Url url, Duration timeout, std::uint64_t most)
{
    HttpRequest request;
    request.url = std::move(url);
    request.redirects = HttpRedirects::https;
    request.timeout = timeout;
    request.wantsBody = true;
    // The limit is the fixed feed size for the feed and the size stated by the feed for the
    // archive.
    request.mostBodyBytes = most;
    return request;
}

// A downloaded file, removed when the check is over, whatever its end.
struct Download {
    fs::path path;
    explicit Download(fs::path at) : path(std::move(at)) { }
    // Not copyable, because the first copy to be destroyed would remove the file under the other.
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
    ~Download()
    {
        // The error code form does not throw, which a destructor must not do. The file may also
        // never have been created, if the download failed early.
        std::error_code ec;
        fs::remove(path, ec);
    }
};

// The bytes of a file, mapped for reading while the value lives.
class MappedFile {
public:
    explicit MappedFile(const fs::path& path)
    {
        // O_NOFOLLOW makes the open fail when the name is a symbolic link, and the value then
        // stays unmapped.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info {};
        // An empty file is left unmapped, since mmap rejects a length of zero. The caller
        // therefore sees it as an archive that cannot be read.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            // The mapping does not depend on the descriptor, which can be closed right after.
            void* at = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (at != MAP_FAILED) {
                data_ = at;
                size_ = static_cast<std::size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    // A copy would unmap the same range a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile()
    {
        if (data_)
            munmap(data_, size_);
    }

    bool isMapped() const { return data_ != nullptr; }
    // The view points into the mapping and must not outlive this object; it is empty when
    // isMapped() is false.
    std::string_view bytes() const { return { static_cast<const char*>(data_), size_ }; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// `downloading` hears when the archive's download begins and ends.
Task<CheckResult> runCycle(HttpSession& session, FeedUpdateFramework::Settings settings, std::string feedAddress,
                           std::vector<std::uint8_t> publicKey, std::string baseline,
                           std::function<void(bool)> downloading)
{
    // Works from the cheapest test to the dearest: nothing is written to disk until the feed has
    // been parsed and names a version newer than the baseline.
    auto feedUrl = Url::parse(feedAddress);
    if (!feedUrl || !isHttps(*feedUrl))
        co_return refused("the feed is no https address");
    auto fetchingFeed = session.get(bounded(*feedUrl, settings.feedTimeout, kMostFeedBytes));
    auto feedAnswer = answered(co_await std::move(fetchingFeed), "the feed", kMostFeedBytes, "");
    if (!feedAnswer)
        co_return feedAnswer.error();
    auto feed = UpdateFeed::parse(feedAnswer->body.value_or(""));
    if (!feed)
        co_return refused(feed.error());
    if (!isNewerVersion(feed->version, baseline))
        co_return CheckResult { CheckResult::Kind::upToDate, {}, feed->version };

    // The archive streams to a hidden file beside the bundle, never past the size the feed states.
    const Download download { BundleSwap::stagingName(settings.bundle) };
    // The stated size becomes the body limit, so a longer archive ends as tooLarge instead of
    // filling the disk.
    auto request = bounded(feed->url, settings.archiveTimeout, feed->size);
    request.bodyFile = download.path;
    downloading(true);
    auto fetchingArchive = session.get(std::move(request));
    auto archiveFetched = co_await std::move(fetchingArchive);
    // Reported before the result is looked at, so the end of the download is heard on failure too.
    downloading(false);
    const auto stated = ", the feed says " + std::to_string(feed->size);
    auto archiveAnswer = answered(std::move(archiveFetched), "the archive", feed->size, stated);
    if (!archiveAnswer)
        co_return archiveAnswer.error();
    std::error_code ec;
    const auto size = fs::file_size(download.path, ec);
    if (ec)
        co_return failed("the archive cannot be read: " + ec.message(), Trouble::unpacking);
    // The limit above already stops a longer body, so this catches a short one: 900 bytes received
    // where 1000 were promised gives "the archive has 900 bytes, the feed says 1000".
    if (size != feed->size)
        co_return refused("the archive has " + std::to_string(size) + " bytes" + stated);

    // A second hidden name, different from the archive's, because both exist side by side while
    // the tree is unpacked.
    const auto tree = BundleSwap::stagingName(settings.bundle);
    // The worker gets copies of all it needs. The archive file itself stays until the work is
    // done, because `download` lives in this coroutine across the wait.
    auto unpack = [archive = download.path, tree, feed = *feed, publicKey = std::move(publicKey),
                   identifier = settings.identifier]() -> std::expected<void, CheckResult> {
        const MappedFile mapped(archive);
        if (!mapped.isMapped())
            return std::unexpected(failed("the archive cannot be read", Trouble::unpacking));
        // Comes before unpacking, so an archive that does not verify never becomes a tree on disk.
        // Verifying and unpacking read the same mapping.
        if (auto verified = verifyArchive(mapped.bytes(), feed, publicKey); !verified)
            return std::unexpected(refused(verified.error()));
        auto unpacked = UpdateArchive::unpack(mapped.bytes(), tree);
        if (!unpacked)
            return std::unexpected(refused(unpacked.error(), Trouble::unpacking));
        // Runs on the unpacked tree, which has to match this app's identifier and the version the
        // feed promised.
        auto checked = UpdateArchive::checkBundle(tree, identifier, feed.version);
        if (!checked) {
            std::error_code ec;
            // The path is known only here and is not passed on with the refusal, so the tree has
            // to go now.
            fs::remove_all(tree, ec);
            return std::unexpected(refused(checked.error()));
        }
        return {};
    };
    auto unpacked = co_await onWorker(std::move(unpack));
    if (!unpacked)
        co_return unpacked.error();
    // From here on the tree belongs to the caller, which must keep it as the waiting update or
    // remove it.
    co_return CheckResult { CheckResult::Kind::found, tree.string(), feed->version };
}

} // namespace

std::shared_ptr<FeedUpdateFramework> FeedUpdateFramework::make(Settings settings, HttpSession& session, Clock& clock,
                                                               AppAlerts& alerts, Hooks hooks)
{
    return std::make_shared<FeedUpdateFramework>(std::move(settings), session, clock, alerts, std::move(hooks));
}

FeedUpdateFramework::FeedUpdateFramework(Settings settings, HttpSession& session, Clock& clock, AppAlerts& alerts,
                                         Hooks hooks)
    : settings_(std::move(settings))
    , session_(session)
    , clock_(clock)
    , alerts_(alerts)
    , hooks_(std::move(hooks))
{
}

FeedUpdateFramework::~FeedUpdateFramework()
{
    // Ends the endless schedule loop and a check the user asked for.
    scheduled_.cancel();
    userCheck_.cancel();
}

std::expected<void, std::string> FeedUpdateFramework::start()
{
    // A second call succeeds without a second schedule. A start that failed below leaves started_
    // false and can be tried again.
    if (started_)
        return {};
    auto key = settings_.publicKey ? decodeBase64(*settings_.publicKey) : std::nullopt;
    // An Ed25519 public key is 32 bytes long; a missing record and one that does not decode end
    // here too.
    if (!key || key->size() != 32)
        return std::unexpected("the bundle record has no Ed25519 update key");
    // An update is unpacked beside the bundle and swapped with it: both must be writable.
    for (const auto& folder : { settings_.bundle.parent_path(), settings_.bundle }) {
        if (access(folder.c_str(), W_OK) != 0)
            return std::unexpected("the folder " + folder.string() + " cannot be written to");
    }
    publicKey_ = std::move(*key);
    // Done before the first check, so what an earlier run left behind is cleared before this one
    // adds trees of its own.
    BundleSwap::removeLeftovers(settings_.bundle);
    started_ = true;
    if (delegate_.canCheckChanged)
        delegate_.canCheckChanged(canCheckForUpdates());
    scheduled_ = spawn(schedule(weak_from_this()));
    return {};
}

void FeedUpdateFramework::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    // Spawned beside the schedule. If a scheduled check is running already, the test of checking_
    // in check ends this one.
    userCheck_ = spawn(check(weak_from_this(), true));
}

std::optional<std::string> FeedUpdateFramework::waitingVersion() const
{
    return waiting_ ? std::optional(waiting_->version) : std::nullopt;
}

// Swaps the waiting update in without a restart, since the app is quitting anyway; does nothing
// when none waits.
void FeedUpdateFramework::appWillTerminate() { install(false); }

Task<void> FeedUpdateFramework::schedule(std::weak_ptr<FeedUpdateFramework> weak)
{
    while (true) {
        // The first check runs right at the start, and the interval counts from the end of each
        // check, so a long download pushes the next one back.
        co_await check(weak, false);
        auto self = weak.lock();
        if (!self)
            co_return;
        // The clock and the interval are taken out so that the framework is not held during the
        // sleep. The clock itself has to outlive that sleep.
        Clock& clock = self->clock_;
        const auto interval = self->settings_.checkInterval;
        self.reset();
        if (!co_await clock.sleepFor(interval))
            co_return;
    }
}

void FeedUpdateFramework::setChecking(bool checking)
{
    // Compared before and after, so the delegate hears only of a real change in whether a check
    // can be asked for.
    const bool before = canCheckForUpdates();
    checking_ = checking;
    if (before != canCheckForUpdates() && delegate_.canCheckChanged)
        delegate_.canCheckChanged(canCheckForUpdates());
}

Task<void> FeedUpdateFramework::check(std::weak_ptr<FeedUpdateFramework> weak, bool userInitiated)
{
    auto self = weak.lock();
    // Scheduled and user checks both pass here, so at most one runs at a time.
    if (!self || self->checking_)
        co_return;
    // Without a feed address the check ends here: no alert, no log line, and checking_ untouched.
    auto feed = self->delegate_.feed ? self->delegate_.feed() : std::nullopt;
    if (!feed)
        co_return;
    self->setChecking(true);
    // An update that already waits is the one to beat, or it would be downloaded again at every
    // interval. Running 1.2 with 1.3 waiting, a feed that names 1.3 gives upToDate, and one that
    // names 1.4 is fetched.
    auto baseline = self->waiting_ ? self->waiting_->version : self->settings_.version;
    auto downloading = [weak](bool on) {
        if (auto framework = weak.lock())
            framework->setDownloading(on);
    };
    // Settings, key and baseline are passed by value and so outlive the framework if it goes
    // during the check; the session is passed by reference and has to last until the cycle ends.
    auto running = runCycle(self->session_, self->settings_, *feed, self->publicKey_, std::move(baseline),
                            std::move(downloading));
    // Released before the wait, so a long download does not keep the framework alive.
    self.reset();
    auto result = co_await std::move(running);
    self = weak.lock();
    if (!self) {
        // Nobody is left to install the tree, whose path is in `problem`, so it is removed here.
        if (result.kind == CheckResult::Kind::found) {
            std::error_code ec;
            fs::remove_all(result.problem, ec);
        }
        co_return;
    }
    // Usually runCycle has reported this already, and setDownloading ignores a value that does not
    // change.
    self->setDownloading(false);
    // Ended before the result is handled, so the callbacks below see a framework that is no longer
    // checking.
    self->setChecking(false);
    const auto& name = AppName::display();
    switch (result.kind) {
    case CheckResult::Kind::found: {
        // The older tree is removed first; once waiting_ is overwritten, its path would be lost.
        self->discardWaiting();
        self->waiting_ = Waiting { result.version, result.problem };
        log::info(LogCategory::app, "update: {} is downloaded and waits to be installed", result.version);
        if (userInitiated) {
            AppAlert alert;
            alert.messageText = tr("An update is ready.");
            alert.informativeText = tr("%@ %@ is downloaded. Choose Restart to Update to install it.",
                                       { name, result.version });
            self->alerts_.show(std::move(alert), [](AppAlertAnswer) { });
        }
        // The delegate may keep the install for as long as it likes, so it holds only a weak
        // pointer. Calling it installs whatever waits at that moment, which may be a later version
        // than the one announced with it, or nothing if the update was installed already.
        std::weak_ptr<FeedUpdateFramework> owner = self;
        UpdateInstall install([owner] {
            if (auto framework = owner.lock())
                framework->install(true);
        });
        if (self->delegate_.willInstallOnQuit)
            self->delegate_.willInstallOnQuit(result.version, std::move(install));
        break;
    }
    case CheckResult::Kind::upToDate:
        // Scheduled checks stay silent when there is nothing new.
        if (userInitiated) {
            AppAlert alert;
            if (self->waiting_) {
                // Nothing newer than the update that already waits.
                alert.messageText = tr("An update is ready.");
                alert.informativeText = tr("%@ %@ is downloaded. Choose Restart to Update to install it.",
                                           { name, self->waiting_->version });
            } else {
                alert.messageText = tr("You're up to date.");
                alert.informativeText = tr("%@ %@ is the newest version.", { name, self->settings_.version });
            }
            self->alerts_.show(std::move(alert), [](AppAlertAnswer) { });
        }
        break;
    case CheckResult::Kind::failed:
    case CheckResult::Kind::refused: {
        const bool refusal = result.kind == CheckResult::Kind::refused;
        log::error(LogCategory::app, "{}: {}", refusal ? "the update was refused" : "the update check failed",
                   result.problem);
        if (userInitiated) {
            AppAlert alert;
            alert.messageText = tr("%@ couldn't check for updates.", { name });
            // The alert gives only general words; the exact problem is in the log line above.
            alert.informativeText = troubleWords(result.trouble, self->settings_.bundle);
            self->alerts_.show(std::move(alert), [](AppAlertAnswer) { });
        }
        // A failed check leaves an update that already waits as it is.
        if (!self->waiting_ && self->delegate_.aborted)
            self->delegate_.aborted(result.problem);
        break;
    }
    }
}

void FeedUpdateFramework::setDownloading(bool downloading)
{
    // The exchange stores the new value and gives back the old one, so the delegate is called only
    // when they differ and already finds the new state in place.
    if (std::exchange(downloading_, downloading) != downloading && delegate_.downloadingChanged)
        delegate_.downloadingChanged(downloading);
}

void FeedUpdateFramework::discardWaiting()
{
    if (!waiting_)
        return;
    std::error_code ec;
    // A removal that fails is ignored: the tree keeps its hidden name, by which removeLeftovers
    // can find it at a later start.
    fs::remove_all(waiting_->tree, ec);
    waiting_.reset();
}

void FeedUpdateFramework::install(bool relaunch)
{
    if (!waiting_)
        return;
    // Taken out before anything else, so a second call finds nothing to do. A restart can lead to
    // one: the quit at the end may bring appWillTerminate, which calls install again.
    const auto waiting = std::exchange(waiting_, std::nullopt);
    std::error_code ec;
    // After a true answer the waiting path names the old copy. If another session still runs that
    // copy, exchange has moved it to a name of its own, and the removal below does not reach it.
    auto swapped = BundleSwap::exchange(waiting->tree, settings_.bundle);
    if (!swapped) {
        log::error(LogCategory::app, "the update could not be installed: {}", swapped.error().describe());
        // The update is given up, not kept for another try. With waiting_ empty, the next check
        // compares with the running version again and can download it anew.
        fs::remove_all(waiting->tree, ec);
        if (delegate_.aborted)
            delegate_.aborted("the update could not be installed");
        return;
    }
    // The old copy now has the hidden name; it goes only now that the new one is in place.
    if (*swapped)
        fs::remove_all(waiting->tree, ec);
    log::info(LogCategory::app, "update: {} is installed", waiting->version);
    if (!relaunch)
        return;
    // The path is the same as before the swap but now leads to the new version. If the restart
    // cannot be arranged, the update stays installed and this process keeps running.
    if (!hooks_.relaunch || !hooks_.relaunch(settings_.bundle)) {
        log::error(LogCategory::app, "the app could not be restarted after the update");
        if (delegate_.aborted)
            delegate_.aborted("the app could not be restarted");
        return;
    }
    // Comes only after the relaunch has been arranged; quitting first would leave nothing to bring
    // the app back.
    if (hooks_.quit)
        hooks_.quit();
}

} // namespace vu
