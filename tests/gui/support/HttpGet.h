#pragma once
// A plain GET from a test, outside the app's own HTTP session.

#include "base/Json.h"

#include <libsoup/soup.h>

#include <string>
#include <string_view>

namespace vu::test {

// The answer to a GET on the address, as JSON; null when it fails.
inline Json getJson(const std::string& address)
{
    SoupMessage* message = soup_message_new("GET", address.c_str());
    if (!message)
        return Json();
    SoupSession* session = soup_session_new();
    Json json;
    if (GBytes* body = soup_session_send_and_read(session, message, nullptr, nullptr)) {
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
        if (auto parsed = parseJson(std::string_view(data, size)))
            json = *parsed;
        g_bytes_unref(body);
    }
    g_object_unref(message);
    g_object_unref(session);
    return json;
}

} // namespace vu::test
