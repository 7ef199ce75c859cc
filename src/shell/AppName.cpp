/*
 * Keeps the running app's name in a function-local static, built from its identity on the first
 * call.
 */
#include "shell/AppName.h"

namespace vu {

const std::string& AppName::display()
{
    static const std::string name = display(appIdentity());
    return name;
}

std::string AppName::display(const AppIdentity& identity)
{
    return identity.displayName.empty() ? std::string("Vu Drem") : identity.displayName;
}

} // namespace vu
