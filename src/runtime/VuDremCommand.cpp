/*
 * Turns a Program choice into a child process and waits for its outcome. run moves to the main
 * thread, asks resolved for the executable, leading arguments and environment, appends the
 * caller's arguments and passes it all to ChildProcess::run. A runtime copy brings its own Node
 * and uses the process environment, while a checkout needs a Node searched for in the login
 * environment by checkoutNode. That search result is kept in node_ for later runs. Disk checks for
 * a checkout go through onWorker, so they do not block the main thread.
 */
#include "runtime/VuDremCommand.h"

#include "base/MainLoop.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "base/Url.h"
#include "base/Worker.h"
#include "runtime/LoginEnvironment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <coroutine>

namespace vu {

namespace fs = std::filesystem;

namespace {

constexpr Duration kLoginEnvironmentLimit = std::chrono::seconds(8);

// The default for environment_, used when the constructor is given no function. Only checkouts
// reach it, through checkoutNode.
Task<ChildProcess::Environment> loginEnvironment()
{
    co_return co_await LoginEnvironment::read(LoginEnvironment::userShell(), kLoginEnvironmentLimit);
}

// Resumes the awaiting task on the main thread; at once when it is there already.
struct ToMainThread {
    bool await_ready() const noexcept { return isMainThread(); }
    // The task stays suspended until the main loop runs the posted function, so a task waiting
    // here makes no progress while that loop is blocked.
    void await_suspend(std::coroutine_handle<> task) const { postToMain([task] { task.resume(); }); }
    void await_resume() const noexcept { }
};

bool isExecutable(const fs::path& path)
{
    struct stat st {};
    // The regular-file test is needed because access with X_OK also succeeds for a folder that may
    // be entered, so a directory called "node" would otherwise be accepted. Since stat follows
    // links, a link to an executable file counts.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string VuDremCommandError::describe() const
{
    struct Describe {
        std::string operator()(const NoCheckout& c) const { return "noCheckout(" + Url::file(c.root).string() + ")"; }
        std::string operator()(const NoVuDrem&) const { return "noVuDrem"; }
        std::string operator()(const NoNode&) const { return "noNode"; }
    };
    return visit(Describe {});
}

std::string VuDremCommandFailure::describe() const
{
    // The lambda is generic, so each type in the reason variant must have a describe() member; a
    // new reason without one does not compile.
    return visit([](const auto& reason) { return reason.describe(); });
}

ChildProcess::Environment vuDremEnvironment(ChildProcess::Environment environment, const fs::path& home)
{
    std::string path = home.string();
    // The size test stops the loop before it could empty the path "/"; an empty home is left
    // empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    environment["HOME"] = path;
    return environment;
}

// An empty function is replaced here, so checkoutNode can call environment_ without a test;
// calling an empty std::function throws.
VuDremCommand::VuDremCommand(Program program, fs::path home, fs::path fallbackNode, EnvironmentFunction environment)
    : program_(std::move(program))
    , home_(std::move(home))
    , fallbackNode_(std::move(fallbackNode))
    , environment_(environment ? std::move(environment) : EnvironmentFunction(loginEnvironment))
{
}

// A payload takes precedence, and a VuCheckout entry is then ignored. With a payload, copies must
// not be null, since resolved calls through it.
std::shared_ptr<VuDremCommand> VuDremCommand::forApp(const std::optional<fs::path>& payload,
                                                     std::shared_ptr<RuntimeCopies> copies, const AppIdentity& bundle)
{
    auto program = Program::none();
    if (payload) {
        program = Program::runtime(*payload, std::move(copies));
    } else if (bundle.vuCheckout && !bundle.vuCheckout->empty()) {
        auto root = fs::absolute(*bundle.vuCheckout).lexically_normal();
        // Normalizing keeps a trailing slash, and "/a/b/.." becomes "/a/", which has no filename.
        // Taking the parent drops just that slash and gives "/a". The root "/" has no relative
        // part and is left as it is.
        if (!root.has_filename() && root.has_relative_path())
            root = root.parent_path();
        program = Program::checkout(std::move(root));
    }
    return std::make_shared<VuDremCommand>(std::move(program), homeFolder());
}

Task<std::expected<ChildOutcome, VuDremCommandFailure>> VuDremCommand::run(std::vector<std::string> arguments,
                                                                            Duration deadline)
{
    // Callable from any thread: the bookkeeping below belongs to the main thread.
    ToMainThread toMain;
    co_await toMain;
    auto resolution = co_await resolved();
    if (!resolution)
        co_return std::unexpected(resolution.error());
    // The program's own arguments come first, since for a checkout the script must precede what is
    // meant for it: Node receives bin.ts, then "list", then "--json".
    auto argv = std::move(resolution->leading);
    argv.insert(argv.end(), std::make_move_iterator(arguments.begin()), std::make_move_iterator(arguments.end()));
    std::optional<Environment> environment = std::move(resolution->environment);
    std::optional<fs::path> directory = home_;
    auto outcome = co_await ChildProcess::run(std::move(resolution->executable), std::move(argv),
                                              std::move(environment), std::move(directory), true, deadline);
    if (!outcome)
        co_return std::unexpected(outcome.error());
    co_return std::move(*outcome);
}

Task<std::expected<VuDremCommand::Resolved, VuDremCommandFailure>> VuDremCommand::resolved()
{
    // The pointer refers into program_, which is set in the constructor and not changed
    // afterwards, so it stays valid across the suspensions below as long as the command lives.
    if (const auto* runtime = program_.as<Program::Runtime>()) {
        // After the first success the keeper answers at once, without touching the disk.
        auto copies = runtime->copies;
        auto copy = co_await copies->copy(runtime->payload);
        if (!copy)
            co_return std::unexpected(copy.error());
        // The copy supplies both Node and the script, so neither the login shell nor fallbackNode_
        // is consulted, and node_ stays empty for this kind of program.
        Resolved resolution { copy->node(), { copy->drem().string() },
                              vuDremEnvironment(LoginEnvironment::processEnvironment(), home_) };
        co_return resolution;
    }
    if (const auto* checkout = program_.as<Program::Checkout>()) {
        const auto root = checkout->root;
        const auto script = root / vuDremCheckoutScript;
        // Tested on every run, so a repaired checkout is used without restarting the app.
        auto probe = [script] {
            struct stat st {};
            return ::stat(script.c_str(), &st) == 0;
        };
        const bool present = co_await onWorker(std::move(probe));
        if (!present)
            co_return std::unexpected(VuDremCommandError::noCheckout(root));
        // The script is tested first, so a missing checkout is reported as noCheckout even when no
        // Node could be found either.
        auto found = co_await checkoutNode();
        if (!found)
            co_return std::unexpected(found.error());
        Resolved resolution { found->url, { script.string() }, vuDremEnvironment(found->environment, home_) };
        co_return resolution;
    }
    co_return std::unexpected(VuDremCommandError::noVuDrem());
}

Task<std::expected<VuDremCommand::FoundNode, VuDremCommandError>> VuDremCommand::checkoutNode()
{
    // Only a Node that was found is stored, so a later run skips both the login shell and the
    // search. The stored Node is not tested again, and a changed PATH goes unnoticed for the life
    // of this command.
    if (node_)
        co_return *node_;
    auto environment = co_await environment_();
    const auto fallback = fallbackNode_;
    // The environment is copied into the search, which leaves the local one intact to be moved
    // into node_ beside the Node found with it.
    auto search = [environment, fallback] { return node(environment, fallback); };
    auto found = co_await onWorker(std::move(search));
    // Nothing is kept on failure: the next run reads the environment and searches again.
    if (!found)
        co_return std::unexpected(VuDremCommandError::noNode());
    node_ = FoundNode { std::move(*found), std::move(environment) };
    co_return *node_;
}

std::vector<fs::path> VuDremCommand::nodeCandidates(const Environment& environment, const fs::path& fallback)
{
    std::vector<fs::path> candidates;
    auto path = environment.find("PATH");
    if (path != environment.end()) {
        for (auto piece : split(path->second, ':')) {
            // An empty piece, which a shell would take as the current folder, is skipped. A PATH
            // of "/usr/bin::/bin" gives /usr/bin/node, /bin/node and then the fallback.
            if (piece.empty())
                continue;
            fs::path folder(piece);
            if (folder.is_relative()) {
                std::error_code ec;
                // With the error code, a current folder that cannot be read gives an empty path
                // instead of an exception, and the candidate stays relative.
                folder = fs::current_path(ec) / folder;
            }
            candidates.push_back(folder / "node");
        }
    }
    // Added even when PATH is missing or empty, so the list has at least one entry.
    candidates.push_back(fallback);
    return candidates;
}

std::optional<fs::path> VuDremCommand::node(const Environment& environment, const fs::path& fallback)
{
    // The order of the candidates decides, so a Node in an earlier PATH folder wins over later
    // ones and over the fallback.
    for (auto& candidate : nodeCandidates(environment, fallback))
        if (isExecutable(candidate))
            return candidate;
    return std::nullopt;
}

} // namespace vu
