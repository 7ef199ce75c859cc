#include "platform/HttpCookie.h"

namespace vu {

std::string HttpCookie::describe() const
{
    return "cookie(" + name + " for " + domain + path + (secure ? ", secure" : "") + (httpOnly ? ", httpOnly" : "")
        + ")";
}

} // namespace vu
