/*
 * Binds the gettext domain once, even when threads race to the first lookup, then looks the
 * message up and fills its placeholders in one left-to-right pass.
 */
#include "base/Tr.h"

#include "base/AppIdentity.h"

#include <libintl.h>

#include <mutex>

namespace vu {

namespace {
constexpr const char* kTextDomain = "vu-app";

void bindOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto locale = appIdentity().resources / "locale";
        bindtextdomain(kTextDomain, locale.c_str());
        bind_textdomain_codeset(kTextDomain, "UTF-8");
    });
}
} // namespace

std::string fillPlaceholders(std::string_view text, std::initializer_list<std::string_view> values)
{
    std::string out;
    out.reserve(text.size());
    auto next = values.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Inserted values are not scanned again, so a value that holds "%@" stays literal: "%@ of
        // %@" with "%@" and "3" gives "%@ of 3".
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '@' && next != values.end()) {
            out += *next++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string tr(const char* english, std::initializer_list<std::string_view> values)
{
    bindOnce();
    return fillPlaceholders(dgettext(kTextDomain, english), values);
}

} // namespace vu
