// The stored value of a restored window.

#include "Fuzz.h"

#include "window/VuWindow.h"

using namespace vu;
using vu::fuzz::require;

// Decodes arbitrary bytes as a window value; an accepted one must survive encoding and decoding
// unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto value = VuWindow::Value::decode(fuzz::text(data, size));
    if (!value) {
        (void)value.error().describe();
        return 0;
    }
    // Compares values, not text, so the input may be spelled differently from encoded().
    require(VuWindow::Value::decode(value->encoded()) == value, "a window value reads back as itself");
    (void)value->describe();
    return 0;
}
