#include "page/SafeAreas.h"

namespace vu {

namespace {

void putRect(Json& object, const Rect& rect)
{
    const auto r = rect.standardized();
    object["x"] = r.x;
    object["y"] = r.y;
    object["width"] = r.width;
    object["height"] = r.height;
}

} // namespace

Json SafeAreas::json() const
{
    Json titlebar = Json::object();
    putRect(titlebar, titlebarArea);
    Json list = Json::array();
    for (const auto& region : regions) {
        Json entry = { { "id", region.id } };
        putRect(entry, region.rect);
        list.push_back(std::move(entry));
    }
    Json edges
        = { { "top", insets.top }, { "right", insets.right }, { "bottom", insets.bottom }, { "left", insets.left } };
    return {
        { "insets", std::move(edges) },
        { "titlebarArea", std::move(titlebar) },
        { "titlebarAreaInsetRight", titlebarAreaInsetRight },
        { "regions", std::move(list) },
    };
}

} // namespace vu
