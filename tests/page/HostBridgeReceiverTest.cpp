/*
 * Checks which script messages from a web page reach the host, and what becomes of the rest. A
 * bridge adds its handler name to the page configuration, listens to the page and passes
 * well-formed messages to onMessage. Whether a message counts depends on its handler, on its frame
 * and on the origin set on the bridge's outbox, so the tests set that origin before they expect
 * anything to arrive. Several tests take away the owner or the bridge itself and check that later
 * messages do no harm.
 */
#include "page/HostBridgeReceiver.h"

#include "base/Log.h"
#include "platform/fake/FakeWebPage.h"

#include <gtest/gtest.h>

namespace vu {

// GoogleTest finds this through argument-dependent lookup, so it stands in vu itself; inside the
// unnamed namespace below it would not be found, and failures would print raw bytes.
void PrintTo(const PageMessage& message, std::ostream* out) { *out << message.describe(); }

namespace {

// Both helpers dereference the parse result unchecked, so they are only for literals known to be
// valid.
Origin origin(const char* address) { return *Origin::of(*Url::parse(address)); }
SecurityOrigin security(const char* serialized) { return *SecurityOrigin::parse(serialized); }

// A complete, valid message, which is read as PageMessage::hello(Appearance::dark). Tests use it
// when only the sender matters.
Json hello() { return { { "kind", "hello" }, { "version", 1 }, { "appearance", "dark" } }; }

class HostBridgeTest : public testing::Test {
protected:
    // The order matters: the bridge's constructor adds its handler name to the configuration, and
    // the page is then built from the configuration that already has it.
    HostBridgeTest()
    {
        // A handler that is there beforehand shows that the bridge appends its name and leaves the
        // others alone.
        configuration.scriptMessageHandlers = { "other" };
        bridge = std::make_unique<HostBridge>(configuration);
        page = std::make_unique<FakeWebPage>(configuration);
        bridge->listen(*page);
        bridge->onMessage = [this](const PageMessage& m) { received.push_back(m); };
    }

    void trust(const char* address) { bridge->outbox().setOrigin(origin(address)); }
    void post(Json body, FrameInfo frame, const char* handler = "vuHost")
    {
        page->post(handler, std::move(body), std::move(frame));
    }

    LogCapture log;
    WebPageConfiguration configuration;
    std::unique_ptr<HostBridge> bridge;
    // Declared after the bridge and therefore destroyed before it. A test that resets the bridge
    // reverses this, and the page then outlives it.
    std::unique_ptr<FakeWebPage> page;
    std::vector<PageMessage> received;
};

TEST_F(HostBridgeTest, RegistersItsHandlerOnceBesideTheOthers)
{
    EXPECT_EQ(configuration.scriptMessageHandlers, (std::vector<std::string> { "other", "vuHost" }));
    // A second bridge on the same configuration finds the name already present and must not add it
    // twice.
    HostBridge again(configuration);
    EXPECT_EQ(configuration.scriptMessageHandlers, (std::vector<std::string> { "other", "vuHost" }));
}

// Every refused case differs from the accepted first one in a single respect: the frame's kind,
// port, scheme, host, missing origin, or the handler.
TEST_F(HostBridgeTest, TakesMessagesOnlyFromTheMainFrameOfTheTrustedOrigin)
{
    // The path plays no part, since only scheme, host and port make up an origin.
    trust("http://127.0.0.1:8080/some/page");
    struct Case {
        FrameInfo frame;
        const char* handler;
        bool accepted;
    };
    for (const auto& [frame, handler, accepted] : {
             Case { FrameInfo::main(security("http://127.0.0.1:8080")), "vuHost", true },
             Case { FrameInfo::embedded(security("http://127.0.0.1:8080")), "vuHost", false },
             Case { FrameInfo::main(security("http://127.0.0.1:8081")), "vuHost", false },
             Case { FrameInfo::main(security("https://127.0.0.1:8080")), "vuHost", false },
             Case { FrameInfo::main(security("http://localhost:8080")), "vuHost", false },
             Case { FrameInfo::main(std::nullopt), "vuHost", false },
             Case { FrameInfo::main(security("http://127.0.0.1:8080")), "other", false },
         }) {
        received.clear();
        post(hello(), frame, handler);
        EXPECT_EQ(received.size(), accepted ? 1u : 0u) << frame.describe() << " " << handler;
    }
    EXPECT_TRUE(log.messages().empty()) << "dropped messages leave no trace";
}

// Covers both ways of having no origin: one never set, and one set and then withdrawn. Either way
// even a valid message from a main frame is dropped.
TEST_F(HostBridgeTest, NothingIsTrustedBeforeTheOutboxHasAnOrigin)
{
    post(hello(), FrameInfo::main(security("http://127.0.0.1:8080")));
    EXPECT_TRUE(received.empty());

    trust("http://127.0.0.1:8080");
    bridge->outbox().setOrigin(std::nullopt);
    post(hello(), FrameInfo::main(security("http://127.0.0.1:8080")));
    EXPECT_TRUE(received.empty());
}

TEST_F(HostBridgeTest, AnEnginePortOfZeroIsTheSchemesDefault)
{
    struct Case {
        const char* trusted;
        const char* frame;
    };
    for (auto [trusted, frame] : {
             Case { "http://example.com/", "http://example.com" },
             Case { "http://example.com:80/", "http://example.com" },
             Case { "https://Example.COM/", "https://example.com:443" },
             Case { "http://[::1]:8080/", "http://[::1]:8080" },
         }) {
        received.clear();
        trust(trusted);
        post(hello(), FrameInfo::main(security(frame)));
        EXPECT_EQ(received.size(), 1u) << trusted << " from " << frame;
    }
    EXPECT_EQ(HostBridge::origin(SecurityOrigin { "http", "example.com", 0 }), origin("http://example.com"));
}

// Of six messages three arrive. The drag with an empty file list is of a known kind but breaks its
// rules, so it is logged as an error; the unknown kind and the bare string are dropped without a
// log line.
TEST_F(HostBridgeTest, ValidMessagesReachTheOwnerInOrderAndMalformedOnesAreLogged)
{
    trust("http://127.0.0.1:8080");
    const auto main = FrameInfo::main(security("http://127.0.0.1:8080"));
    post(hello(), main);
    post({ { "kind", "drag" }, { "version", 1 }, { "files", Json::array() } }, main);
    post({ { "kind", "ready" }, { "version", 1 }, { "sequence", 1 } }, main);
    post({ { "kind", "nope" }, { "version", 1 } }, main);
    post("not a message", main);
    post({ { "kind", "bye" }, { "version", 1 } }, main);

    EXPECT_EQ(received,
              (std::vector { PageMessage::hello(Appearance::dark), PageMessage::ready(1), PageMessage::bye() }));
    EXPECT_EQ(log.lines(), (std::vector { LogLine { LogLevel::error, LogCategory::window,
                                                    "bridge: a malformed message from the page: drag: no files, or "
                                                    "more than 100" } }));
}

TEST_F(HostBridgeTest, WithoutAnOwnerValidMessagesGoNowhere)
{
    trust("http://127.0.0.1:8080");
    // An empty std::function throws when called, so the receiver has to check for an owner before
    // passing a message on.
    bridge->onMessage = nullptr;
    post(hello(), FrameInfo::main(security("http://127.0.0.1:8080")));
    EXPECT_TRUE(log.messages().empty());
}

// The page keeps its registration after the bridge has gone. A living bridge would log the first
// message as malformed and deliver the second, so silence on both shows that neither path still
// runs.
TEST_F(HostBridgeTest, AfterTheBridgeIsGoneTheStillRegisteredReceiverDoesNothing)
{
    trust("http://127.0.0.1:8080");
    bridge.reset();
    post({ { "kind", "drag" }, { "version", 1 }, { "files", Json::array() } },
         FrameInfo::main(security("http://127.0.0.1:8080")));
    post(hello(), FrameInfo::main(security("http://127.0.0.1:8080")));
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(log.messages().empty());
}

// The owner destroys the bridge, and its onMessage member, from inside the call. After the
// callback returns, the receiver must not touch the bridge, and the second message must find it
// gone.
TEST_F(HostBridgeTest, AnOwnerMayDropTheBridgeWhileTold)
{
    trust("http://127.0.0.1:8080");
    bridge->onMessage = [this](const PageMessage& m) {
        // Recording comes before the reset, because the reset may destroy the very lambda that is
        // running.
        received.push_back(m);
        bridge.reset();
    };
    post(hello(), FrameInfo::main(security("http://127.0.0.1:8080")));
    post(hello(), FrameInfo::main(security("http://127.0.0.1:8080")));
    EXPECT_EQ(received.size(), 1u);
}

// Tests the decision by itself, without a page. The first argument tells whether the sender is the
// main frame, and a missing origin on either side means refusal.
TEST(HostBridge, AcceptsComparesWithTheOutboxsOrigin)
{
    BridgeOutbox outbox;
    const auto trusted = origin("http://127.0.0.1:8080");
    EXPECT_FALSE(HostBridge::accepts(true, trusted, outbox)) << "no trusted origin yet";
    outbox.setOrigin(trusted);
    EXPECT_TRUE(HostBridge::accepts(true, trusted, outbox));
    EXPECT_FALSE(HostBridge::accepts(false, trusted, outbox));
    EXPECT_FALSE(HostBridge::accepts(true, std::nullopt, outbox));
    EXPECT_FALSE(HostBridge::accepts(true, origin("http://127.0.0.1:8081"), outbox));
}

} // namespace
} // namespace vu
