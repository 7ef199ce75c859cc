#include "TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vu::test {

BusDaemon::BusDaemon()
{
    const char* argv[] = { "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr };
    // The daemon is the test's own child, not one GLib forks through a helper that ends at once, so that its
    // death signal follows the test. The signal follows the thread that forks: the tests make their buses on
    // the main thread, which lives as long as the process. A test that died before the child set the signal
    // up is caught by the parent check.
    pid_t parent = getpid();
    GSpawnChildSetupFunc endWithParent = [](gpointer parent) {
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != *static_cast<pid_t*>(parent))
            _exit(1);
    };
    GPid pid = 0;
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), endWithParent,
                                  &parent, &pid, nullptr, &out, nullptr, &error)) {
        ADD_FAILURE() << "cannot start dbus-daemon: " << error->message;
        g_error_free(error);
        return;
    }
    pid_ = pid;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n')
        address_ += c;
    close(out);
    if (address_.empty())
        ADD_FAILURE() << "dbus-daemon gave no address";
}

BusDaemon::~BusDaemon()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void drainMainLoop()
{
    while (g_main_context_iteration(g_main_context_default(), FALSE)) { }
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/vu-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Folders made read-only by a test must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name))
{
    if (const char* old = std::getenv(name_.c_str()))
        old_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

} // namespace vu::test
