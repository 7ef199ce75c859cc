/*
 * Looks up header fields and gives HTTP errors their text form.
 */
#include "platform/HttpSession.h"

#include "base/Strings.h"

namespace vu {

std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view wanted)
{
    const auto key = lowercased(wanted);
    // The first match ends the search, so later fields of a repeated name, such as a second
    // "Set-Cookie", are not seen here.
    for (const auto& [field, value] : headers)
        if (lowercased(field) == key)
            return value;
    return std::nullopt;
}

std::string_view name(HttpErrorKind kind)
{
    switch (kind) {
    case HttpErrorKind::cannotConnect:
        return "cannotConnect";
    case HttpErrorKind::connectionLost:
        return "connectionLost";
    case HttpErrorKind::hostNotFound:
        return "hostNotFound";
    case HttpErrorKind::timedOut:
        return "timedOut";
    case HttpErrorKind::cancelled:
        return "cancelled";
    case HttpErrorKind::badCertificate:
        return "badCertificate";
    case HttpErrorKind::tooLarge:
        return "tooLarge";
    case HttpErrorKind::other:
        return "other";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new kind lacks a case.
    return "other";
}

std::string HttpError::describe() const
{
    return std::string(name(kind)) + "(" + detail + ")";
}

} // namespace vu
