/*
 * Finds the per-user folders by reading the environment anew on each call, with fixed places under
 * the home folder as fallback. It only computes paths and creates no folder.
 */
#include "base/Paths.h"

#include "base/AppIdentity.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vu {

std::filesystem::path homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

namespace {
std::filesystem::path xdg(const char* variable, const char* fallback)
{
    // A relative value is ignored like an unset one, so the result doesn't depend on the working
    // directory.
    if (const char* dir = std::getenv(variable); dir && *dir == '/')
        return std::filesystem::path(dir) / kAppIdentifier;
    return homeFolder() / fallback / kAppIdentifier;
}
} // namespace

std::filesystem::path configFolder() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path dataFolder() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path cacheFolder() { return xdg("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path userDownloadsFolder()
{
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    // The null test must come first, as a path can't be constructed from a null pointer.
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

} // namespace vu
