// The Kestro source on a real command socket: without a fake it asks "kestro-vus" over the channel it was
// given and lists what the answer names.

#include "directory/KestroSource.h"

#include "runtime/LocalListener.h"
#include "VuListingPrinting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>


namespace vu {
namespace {

TEST(KestroSourceSocket, AsksKestroVusOnTheDefaultServersChannel)
{
    test::TempDir tmp;
    // This reply goes out whatever is asked, so only the recorded requests at the end show that
    // the right question was sent.
    test::RecordingServer defaultVu { tmp / "default", [](const std::string&) -> std::string {
                                      return R"({"kind":"answer","value":{"kind":"vus","gateway":"https://gw.example",)"
                                             R"("organization":{"id":"o1","name":"Physics"},"vus":[)"
                                             R"({"server":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","name":"lab",)"
                                             R"("status":"online","hostBridge":true}]}})";
                                  } };
    const auto& dir = defaultVu.directory();

    // No question function is passed, so refresh() sends the command over this channel itself.
    KestroSource source { CommandChannel(dir) };
    test::runTask(source.refresh());
    const auto server = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    EXPECT_EQ(source.listing(), VuListing::loaded({ Vu { Vu::ID::kestro("https://gw.example", "o1", server), "lab",
                                                         Vu::State::running,
                                                         { Vu::Route::kestro("https://gw.example", "o1", server, dir) } } }));
    EXPECT_EQ(source.title(), "Physics");
    // Comparing the whole vector also shows that one refresh sends one request: a single JSON line
    // ended by a newline.
    EXPECT_EQ(defaultVu.requests(), std::vector<std::string> { "{\"kind\":\"command\",\"name\":\"kestro-vus\"}\n" });
}

} // namespace
} // namespace vu
