#pragma once
// Opens an address in the desktop's default handler for its scheme, through GIO's default-application
// lookup (XDG mime associations, or the OpenURI portal inside a sandbox), with the display's launch context
// so the handler gets startup notification and the right display.

#include "platform/UrlOpener.h"

namespace vu {

class GtkUrlOpener final : public UrlOpener {
public:
    using UrlOpener::open;
    void open(const Url& url, Opened opened) override;
};

} // namespace vu
