#pragma once
// Opens nothing: records every address it was asked to open, in order.

#include "platform/UrlOpener.h"

#include <vector>

namespace vu {

class FakeUrlOpener final : public UrlOpener {
public:
    void open(const Url& url) override { opened.push_back(url); }
    std::vector<Url> opened;
};

} // namespace vu
