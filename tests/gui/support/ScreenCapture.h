#pragma once
// What the whole X screen shows, as a PNG in the test output folder ($VU_TEST_OUTPUT): for windows of another
// process, such as the built app's, which only the display server can read back.

#include <string>

namespace vu::test {

// False when there is no X display or nothing could be written.
bool screenshotScreen(const std::string& name);

} // namespace vu::test
