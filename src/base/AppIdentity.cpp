/*
 * Builds the app's identity in layers: a resources folder is located, the compiled-in values are
 * laid down, and a bundle.json in that folder replaces fields one by one. Bad input raises no
 * error here: a missing file, malformed JSON or a value of the wrong type leaves the earlier value
 * standing.
 */
#include "base/AppIdentity.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <system_error>

#ifndef VU_APP_VERSION
#define VU_APP_VERSION "0.0.0"
#endif

namespace vu {

namespace {

std::filesystem::path findResources()
{
    if (const char* dir = std::getenv("VU_SHARE_DIR"); dir && *dir)
        return dir;
    std::error_code ec;
    // The link names the running binary, so /opt/x/bin/vu-app goes up two levels to /opt/x and
    // yields /opt/x/share/vu-app.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path().parent_path() / "share" / "vu-app";
}

// A value of another type counts as absent: "version": 3 keeps the compiled-in version.
std::optional<std::string> text(const nlohmann::json& j, const char* key)
{
    auto it = j.find(key);
    if (it != j.end() && it->is_string())
        return it->get<std::string>();
    return std::nullopt;
}

} // namespace

AppIdentity loadAppIdentity(const std::filesystem::path& resources)
{
    AppIdentity identity;
    identity.version = VU_APP_VERSION;
    identity.resources = resources;
    std::ifstream in(resources / "bundle.json");
    if (!in)
        return identity;
    // With false as the last argument, malformed text gives a discarded value instead of an
    // exception; the object test below turns that away, and arrays too.
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object())
        return identity;
    if (auto v = text(j, "identifier"))
        identity.identifier = *v;
    if (auto v = text(j, "displayName"))
        identity.displayName = *v;
    if (auto v = text(j, "version"))
        identity.version = *v;
    if (auto v = text(j, "updateFeed"))
        identity.updateFeed = *v;
    if (auto v = text(j, "updatePublicKey"))
        identity.updatePublicKey = *v;
    if (auto it = j.find("updateReminderSeconds"); it != j.end() && it->is_number())
        identity.updateReminderSeconds = it->get<double>();
    if (auto v = text(j, "VuCheckout"))
        identity.vuCheckout = std::filesystem::path(*v);
    return identity;
}

const AppIdentity& appIdentity()
{
    // Initialised on the first call and kept, so later changes to the environment or bundle.json
    // need a restart.
    static const AppIdentity identity = loadAppIdentity(findResources());
    return identity;
}

} // namespace vu
