#pragma once
// Opens nothing: records every address it was asked to open, in order, and answers each as `answer` says
// (taken, unless the test says otherwise), on the next turn of the main loop.

#include "base/MainLoop.h"
#include "platform/UrlOpener.h"

#include <vector>

namespace vu {

class FakeUrlOpener final : public UrlOpener {
public:
    using UrlOpener::open;
    void open(const Url& url, Opened done) override
    {
        opened.push_back(url);
        if (done)
            postToMain([done = std::move(done), taken = answer] { done(taken); });
    }
    std::vector<Url> opened;
    bool answer = true;
};

} // namespace vu
