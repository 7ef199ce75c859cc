// Bodies the page posts to the host bridge, as JSON text.

#include "Fuzz.h"

#include "base/Json.h"
#include "page/PageMessage.h"

using namespace vu;
using vu::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto body = parseJson(fuzz::text(data, size));
    if (!body)
        return 0;
    const auto reading = PageMessage::read(*body);
    (void)reading.describe();
    if (auto* message = reading.asMessage()) {
        if (auto* drag = message->as<PageMessage::Drag>())
            for (const auto& file : drag->files)
                require(PageMessage::isFileName(file.name) && file.file.find('\0') == std::string::npos,
                        "a dragged file has a name the app can write and an id without NUL");
    }
    return 0;
}
