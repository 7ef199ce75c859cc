#pragma once
// The app's About panel: its name, version, notice and a link to its licence.

#include <string>

namespace vu {

struct AboutInfo {
    std::string name;
    std::string version;
    std::string notice; // may be empty
    std::string licenseTitle;
    std::string licenseAddress;
    friend bool operator==(const AboutInfo&, const AboutInfo&) = default;
};

class AboutPanel {
public:
    virtual ~AboutPanel() = default;
    // Shows the panel, or brings it forward when it is open.
    virtual void show(const AboutInfo& info) = 0;
};

} // namespace vu
