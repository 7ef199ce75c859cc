/*
 * Turns an app message into JSON for the page and into a short readable line. Both use a visitor
 * with one overload per case. encode() fills a JSON object; json() builds on it but puts the safe
 * areas in their wire form after serialising.
 */
#include "page/HostMessage.h"

#include <fmt/format.h>

namespace vu {

namespace {

using Keys = HostMessage::Keys;

Json pointJson(const Point& point)
{
    Json object = Json::object();
    object[Keys::x] = point.x;
    object[Keys::y] = point.y;
    return object;
}

// A missing point becomes an explicit null, so the member `at` is still present when the pointer
// or drag has left.
Json pointJson(const std::optional<Point>& point) { return point ? pointJson(*point) : Json(nullptr); }

std::string describePoint(const std::optional<Point>& point) { return point ? describe(*point) : "none"; }

} // namespace

void HostMessage::encode(Json& object) const
{
    // Replaces whatever the caller's object held, so no member of an earlier message survives.
    object = Json::object();
    object[Keys::version] = version;
    struct Encode {
        Json& o;
        void operator()(const Hello& m) const
        {
            o[Keys::kind] = "hello";
            o[Keys::sequence] = m.sequence;
            o[Keys::values] = m.values.json();
            Json list = Json::array();
            for (auto capability : capabilities)
                list.push_back(capability);
            o[Keys::capabilities] = std::move(list);
        }
        void operator()(const Values& m) const
        {
            o[Keys::kind] = "values";
            o[Keys::sequence] = m.sequence;
            o[Keys::values] = m.values.json();
        }
        void operator()(const Pointer& m) const
        {
            o[Keys::kind] = "pointer";
            o[Keys::ask] = m.ask;
            o[Keys::at] = pointJson(m.at);
        }
        void operator()(const Download& m) const
        {
            o[Keys::kind] = "download";
            o[Keys::ask] = m.ask;
            o[Keys::file] = m.file;
        }
        void operator()(const Over& m) const
        {
            o[Keys::kind] = "over";
            o[Keys::at] = pointJson(m.at);
        }
        void operator()(const Drop& m) const
        {
            o[Keys::kind] = "drop";
            o[Keys::at] = pointJson(m.at);
        }
        void operator()(const Navigate& m) const
        {
            o[Keys::kind] = "navigate";
            o[Keys::key] = m.key;
            // The same for every navigate message; the Navigate case itself carries just the key.
            o[Keys::entry] = "push";
        }
    };
    visit(Encode { object });
}

std::string HostMessage::json() const
{
    Json object;
    encode(object);
    // Points into this message's own variant, which does not change during the call, and stays
    // null for the cases without safe areas.
    const SafeAreas* areas = nullptr;
    if (auto hello = as<Hello>())
        areas = &hello->values;
    else if (auto values = as<Values>())
        areas = &values->values;
    if (!areas)
        return compactJson(object);
    // The safe areas go in their own fixed form, not in the sorted one of the rest of the message: a
    // placeholder keeps their place. Nothing else in these messages is text that could hold it.
    object[Keys::values] = nullptr;
    // A values message also contains `"kind":"values"`, but no colon follows that text, so the
    // search for `"values":null` passes over it and finds the member.
    std::string text = compactJson(object);
    const std::string placeholder = R"("values":null)";
    // The placeholder is 13 characters long, so `at + 13 - 4` is where `null` begins: the key and
    // colon stay, and just those four characters give way to the wire text.
    if (auto at = text.find(placeholder); at != std::string::npos)
        text.replace(at + placeholder.size() - 4, 4, areas->wire());
    return text;
}

std::string HostMessage::describe() const
{
    struct Describe {
        std::string operator()(const Hello& m) const { return fmt::format("hello(sequence: {})", m.sequence); }
        std::string operator()(const Values& m) const { return fmt::format("values(sequence: {})", m.sequence); }
        std::string operator()(const Pointer& m) const
        {
            return fmt::format("pointer(ask: {}, at: {})", m.ask, describePoint(m.at));
        }
        std::string operator()(const Download& m) const
        {
            return fmt::format("download(ask: {}, file: {})", m.ask, m.file);
        }
        std::string operator()(const Over& m) const { return fmt::format("over(at: {})", describePoint(m.at)); }
        // Qualified because plain `describe` would find HostMessage::describe() here, which hides
        // the free function for points.
        std::string operator()(const Drop& m) const { return fmt::format("drop(at: {})", vu::describe(m.at)); }
        std::string operator()(const Navigate& m) const { return fmt::format("navigate(key: {})", m.key); }
    };
    return visit(Describe {});
}

} // namespace vu
