// A runtime payload's MANIFEST and build.json.

#include "Fuzz.h"

#include "base/Json.h"
#include "runtime/Runtime.h"
#include "runtime/RuntimeCopy.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

using namespace vu;
using vu::fuzz::require;

namespace {

// Gives the same input to the manifest reader and the build record reader, and checks whatever
// either accepts. Build records are compared with a second, plain JSON parse, and their commit
// time is formatted again in its own zone to prove that no part of it was misread.
std::string upper(std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// `at` as an internet date-time in `zone` ("Z", or "+hh:mm" / "-hh:mm" as read), upper case.
std::string written(std::chrono::sys_seconds at, std::string_view zone)
{
    using namespace std::chrono;
    // Stays 0 for "Z", which is one character long.
    int offset = 0;
    if (zone.size() == 6) {
        // Minutes east of UTC: "+05:30" gives (0 * 10 + 5) * 60 + 30 = 330, and "-05:30" gives
        // -330.
        offset = ((zone[1] - '0') * 10 + (zone[2] - '0')) * 60 + (zone[4] - '0') * 10 + (zone[5] - '0');
        if (zone[0] == '-')
            offset = -offset;
    }
    // Shifted before the date is taken, since the zone can change the day: 23:45 UTC at +05:30 is
    // 05:15 the next day.
    const auto local = at + minutes(offset);
    // floor, not a truncating cast, keeps the time of day non-negative before 1970.
    const auto day = floor<days>(local);
    const year_month_day date { day };
    const hh_mm_ss time { local - day };
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count(), upper(std::string(zone)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = fuzz::text(data, size);
    if (auto entries = manifestEntries(input)) {
        for (const auto& [path, entry] : *entries) {
            require(entry.size >= 0 && entry.sha256.size() == 64, "an entry has a size and a digest");
            // The explicit length 4 matters: the set begins with a NUL, which would otherwise end
            // it at once.
            require(!path.empty() && path != "MANIFEST" && !path.starts_with('/')
                        && path.find_first_of(std::string_view("\0\r\n\\", 4)) == std::string::npos,
                    "a listed path names one file inside the payload");
        }
    } else {
        (void)entries.error().describe();
    }
    if (auto build = RuntimeBuild::decode(input)) {
        const auto object = parseJson(input);
        require(object && object->is_object(), "a build record is a JSON object");
        require(build->commit == (*object)["commit"].get<std::string>()
                    && build->node == (*object)["node"].get<std::string>(),
                "a build record keeps its commit and node as written");
        // In 2024-05-01T12:34:56Z the seconds start at index 17 and the zone at 19.
        const auto& committedAt = (*object)["committedAt"].get_ref<const std::string&>();
        // A leap second reads as the next minute's first and is written so; every other time is written back
        // in its own zone as it was read.
        if (committedAt.substr(17, 2) != "60")
            require(written(build->committedAt, committedAt.substr(19)) == upper(committedAt),
                    "a build's commit time written in its zone is the time read");
    }
    return 0;
}
