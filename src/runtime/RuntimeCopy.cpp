/*
 * Turns the text of a "build.json" into a RuntimeBuild, or none when a required part does not fit.
 * decode parses the text and hands the value to fromJson, which takes three strings and has
 * parseInternetDateTime turn "committedAt" into a UTC second. The date parser reads fixed columns
 * through digits.
 */
#include "runtime/RuntimeCopy.h"

#include <charconv>

namespace vu {

namespace {

// Writes out only on success. In "2024-05-01", at 5 and count 2 give 5; a sign or space in the
// range fails.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out)
{
    if (at + count > text.size())
        return false;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
}

} // namespace

std::optional<std::chrono::sys_seconds> parseInternetDateTime(std::string_view t)
{
    using namespace std::chrono;
    int y, mo, d, h, mi, s;
    // Nineteen columns of date and time plus at least one of zone make 20; testing the length
    // first keeps the fixed indexes inside the text.
    if (t.size() < 20 || !digits(t, 0, 4, y) || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-'
        || !digits(t, 8, 2, d) || (t[10] != 'T' && t[10] != 't') || !digits(t, 11, 2, h) || t[13] != ':'
        || !digits(t, 14, 2, mi) || t[16] != ':' || !digits(t, 17, 2, s))
        return std::nullopt;
    const year_month_day date { year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d)) };
    // Second 60 is let through for leap seconds and rolls over below: 23:59:60 becomes 00:00:00 of
    // the next day.
    if (!date.ok() || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    auto zone = t.substr(19);
    int offsetMinutes = 0;
    if (zone == "Z" || zone == "z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-01:30" gives -90.
        offsetMinutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // The offset is subtracted to reach UTC: 14:00:00 with "+02:00" has offset 120 and gives
    // 12:00:00.
    auto local = sys_days(date) + hours(h) + minutes(mi) + seconds(s);
    return time_point_cast<seconds>(local - minutes(offsetMinutes));
}

std::optional<RuntimeBuild> RuntimeBuild::fromJson(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    auto commit = text("commit"), committedAt = text("committedAt"), node = text("node");
    if (!commit || !committedAt || !node)
        return std::nullopt;
    auto when = parseInternetDateTime(*committedAt);
    if (!when)
        return std::nullopt;
    return RuntimeBuild { *commit, *when, *node };
}

std::optional<RuntimeBuild> RuntimeBuild::decode(std::string_view text)
{
    auto parsed = parseJson(text);
    if (!parsed)
        return std::nullopt;
    return fromJson(*parsed);
}

} // namespace vu
