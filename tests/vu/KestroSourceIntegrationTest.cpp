// The Kestro source on a real command socket: without a fake it asks "kestro-vus" over the channel it was
// given and lists what the answer names.

#include "vu/KestroSource.h"

#include "LocalListener.h"
#include "VuListingPrinting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>

namespace vu {
namespace {

// The listener's handler records the line it reads and sends back one canned answer, while the
// refresh runs on the main loop. The test then compares the listing, the title and the recorded
// request.
TEST(KestroSourceSocket, AsksKestroVusOnTheDefaultServersChannel)
{
    test::TempDir tmp;
    const auto dir = tmp / "default";
    // The new folder's mode depends on the umask, so it is set to owner-only straight after,
    // whatever the umask is.
    std::filesystem::create_directory(dir);
    ::chmod(dir.c_str(), 0700);
    // The handler and the test body both touch the received lines, so each takes this lock first.
    std::mutex lock;
    std::vector<std::string> received;
    test::LocalListener listener { dir / "server.sock", [&](auto& c) {
                                      auto line = c.readLine();
                                      {
                                          std::lock_guard guard(lock);
                                          received.push_back(line);
                                      }
                                      // One JSON object in a single line, ended by a newline. The
                                      // status "online" has to come out as Vu::State::running, and
                                      // the organization's name as the source's title.
                                      c.write(R"({"kind":"answer","value":{"kind":"vus","gateway":"https://gw.example",)"
                                              R"("organization":{"id":"o1","name":"Physics"},"vus":[)"
                                              R"({"server":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","name":"lab",)"
                                              R"("status":"online","hostBridge":true}]}})" "\n");
                                  } };

    KestroSource source { CommandChannel(dir) };
    test::runTask(source.refresh());
    const auto server = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    EXPECT_EQ(source.listing(), VuListing::loaded({ Vu { Vu::ID::kestro("https://gw.example", "o1", server), "lab",
                                                         Vu::State::running,
                                                         { Vu::Route::kestro("https://gw.example", "o1", server, dir) } } }));
    EXPECT_EQ(source.title(), "Physics");
    std::lock_guard guard(lock);
    // The newline is part of the comparison because the line is recorded as read. The list must
    // hold this one entry, so a second request, or an extra field in the command, fails the test.
    EXPECT_EQ(received, std::vector<std::string> { "{\"kind\":\"command\",\"name\":\"kestro-vus\"}\n" });
}

} // namespace
} // namespace vu
