#pragma once
// The app's display name, for menu titles ("About …", "Quit …") and every text that names the app.

#include "base/AppIdentity.h"

#include <string>

namespace vu {

struct AppName {
    // The running app's name, read once from its identity; later changes are not seen.
    static const std::string& display();
    // The identity's display name, or "Vu Drem" when it has none.
    static std::string display(const AppIdentity& identity);
};

} // namespace vu
