/*
 * Follows a file drag from the page's offer to the file written on disk. offered() stores the
 * files, startDrag() turns a fresh offer into items for the platform, and an item's write() asks
 * the page for an address through the outbox. answered() completes that ask by its number, and the
 * session then fetches the file. Messages and tasks move on when the main loop runs, so tests
 * drain it before they look at results. Time limits follow a manual clock that stands still until
 * a test advances it.
 */
#include "page/FileDrag.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/MainLoop.h"
#include "platform/fake/FakeHttpSession.h"
#include "platform/fake/FakeWebPage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;

namespace vu {

namespace {

// A page side that runs every script at once and keeps what it was sent.
class RecordingPage final : public BridgeOutbox::Page {
public:
    Task<std::expected<void, ScriptError>> runScript(HostMessage message, Origin) override
    {
        sent.push_back(std::move(message));
        co_return std::expected<void, ScriptError> {};
    }
    std::vector<HostMessage> sent;
};

// The port is part of an origin, so 8081 on the same host is a different one.
Origin vuOrigin() { return *Origin::of(test::url("http://127.0.0.1:8080/")); }

std::vector<DraggedFile> files(std::initializer_list<const char*> names)
{
    std::vector<DraggedFile> out;
    // Id and name differ on purpose: "a.txt" gets the id "id-a.txt".
    for (const char* name : names)
        out.push_back({ std::string("id-") + name, name });
    return out;
}

class FileDragTest : public testing::Test {
protected:
    // The outbox needs a page, an origin and leave to speak before asks can go out. The drag must
    // know the shown page before an offer can register it as that page's handler.
    void SetUp() override
    {
        outbox->setPage(bridgePage);
        outbox->setOrigin(vuOrigin());
        outbox->speak();
        drag->setShown(page);
    }

    // A drag start whose platform side keeps the items it is asked to carry.
    DragStart start(bool begins = true)
    {
        DragStart s;
        // Together with the image size this fixes where items land: the first sits at x 40 and y
        // 100 - 20 = 80.
        s.at = { 40, 100 };
        s.imageWidth = 30;
        s.imageHeight = 20;
        s.data = { { "text/plain", { 'n', 'o', 't', 'e' } }, { "text/html", { '<', 'b', '>' } } };
        s.begin = [this, begins](std::vector<DragItem> items) {
            // Recorded before the answer, so a refused start counts as well; tests use the size to
            // tell whether the platform was asked at all.
            began.push_back(std::move(items));
            return begins;
        };
        return s;
    }

    DragInfo own(double x, double y) const { return DragInfo { { x, y }, true }; }

    std::vector<HostMessage> sent()
    {
        // Drains first, so that messages still queued are included. The exchange then empties the
        // record, and each call returns only what was sent since the last.
        test::drainMainLoop();
        return std::exchange(bridgePage->sent, {});
    }

    // Runs an item's write to its end, answering the page's address request with `url`.
    std::expected<std::filesystem::path, std::string> write(const DragItem& item, std::optional<std::string> url)
    {
        std::optional<std::expected<std::filesystem::path, std::string>> result;
        spawn(item.write(folder.path()), [&](auto r) { result = std::move(r); });
        test::drainMainLoop();
        const auto messages = sent();
        // One item must ask exactly once. Other messages still pending would be counted here too,
        // so call this with nothing left unsent.
        EXPECT_EQ(messages.size(), 1u);
        if (!messages.empty()) {
            const auto* ask = std::get_if<HostMessage::Download>(&messages.back().value());
            EXPECT_TRUE(ask);
            if (ask)
                drag->answered(ask->ask, url);
        }
        // The time limit makes a write that hangs fail the test; the result is then the "never
        // ended" error instead of a read from an empty optional.
        EXPECT_TRUE(runMainLoopUntil([&] { return result.has_value(); }, 5s));
        return result.value_or(std::unexpected(std::string("never ended")));
    }

    ManualClock clock;
    FakeHttpSession session;
    LogCapture log;
    test::TempDir folder;
    std::shared_ptr<RecordingPage> bridgePage = std::make_shared<RecordingPage>();
    std::shared_ptr<BridgeOutbox> outbox = std::make_shared<BridgeOutbox>();
    std::shared_ptr<FakeWebPage> page = std::make_shared<FakeWebPage>(WebPageConfiguration {});
    // Made after the outbox, page, session and clock that it uses. The second callback accepts
    // only the fixture's page, which makes any other page one of another window.
    std::shared_ptr<FileDrag> drag = FileDrag::make(
        outbox, [this] { return outbox->origin(); }, [this](const WebPage& p) { return &p == page.get(); },
        session, clock);
    // One entry for each call of begin, so began[1][0] is the first item of the second drag.
    std::vector<std::vector<DragItem>> began;
};

TEST_F(FileDragTest, AnOfferMakesTheDragTheShownPagesHandlerAndOnlyThatPages)
{
    // Showing a page is not enough to take over its drags; the registration comes with the offer.
    EXPECT_EQ(WebViewDrags::handler(*page), nullptr);
    drag->offered(files({ "a.txt" }));
    EXPECT_EQ(WebViewDrags::handler(*page), drag);
    EXPECT_EQ(page->dragHandler(), WebViewDrags::router());

    // Another window's page, or no page on show, is never taken over.
    auto other = std::make_shared<FakeWebPage>(WebPageConfiguration {});
    // The callback given to make() rejects this page, so being shown does not help it.
    drag->setShown(other);
    drag->offered(files({ "a.txt" }));
    EXPECT_EQ(WebViewDrags::handler(*other), nullptr);
    drag->setShown({});
    drag->offered(files({ "a.txt" }));
    // The offer is kept even though no page was there to register with.
    EXPECT_TRUE(drag->hasOffer());
}

TEST_F(FileDragTest, AFreshOfferBecomesOneItemPerFileOffsetFromTheImage)
{
    drag->offered(files({ "notes.md", "photo.JPG", "data" }));
    ASSERT_TRUE(drag->startDrag(*page, start()));
    EXPECT_TRUE(drag->isCarrying());
    EXPECT_FALSE(drag->hasOffer());
    ASSERT_EQ(began.size(), 1u);
    const auto& items = began[0];
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(drag->promises().size(), 3u);

    const std::vector<std::string> names { "notes.md", "photo.JPG", "data" };
    // The type follows the extension without regard to case, and a name without one gets the
    // general binary type.
    const std::vector<std::string> types { "text/markdown", "image/jpeg", "application/octet-stream" };
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].name, names[i]);
        EXPECT_EQ(items[i].mimeType, types[i]);
        // Each further item moves 6 right and 6 up from the one before: (40, 80), (46, 74), (52,
        // 68).
        EXPECT_EQ(items[i].origin, (DragPoint { 40 + 6.0 * double(i), 80 - 6.0 * double(i) })) << i;
        EXPECT_EQ(items[i].showsImage, i == 0);
        EXPECT_EQ(items[i].data.empty(), i != 0) << "only the first item carries the page's own drag data";
        EXPECT_TRUE(items[i].write);
    }
    EXPECT_EQ(items[0].data, start().data);

    // An offer is used once.
    EXPECT_FALSE(drag->startDrag(*page, start()));
    // The second start was turned down before the platform was asked.
    EXPECT_EQ(began.size(), 1u);
}

TEST_F(FileDragTest, WithoutAUsableOfferTheEnginesOwnDragGoesAhead)
{
    EXPECT_FALSE(drag->startDrag(*page, start())) << "no offer";

    drag->offered(files({ "a.txt" }));
    // An offer is already too old at exactly its lifetime, not just after it.
    clock.advance(FileDrag::offerLife);
    EXPECT_FALSE(drag->startDrag(*page, start())) << "two seconds old";
    // A failed start uses up the offer too, so a later drag cannot pick it up by accident.
    EXPECT_FALSE(drag->hasOffer());

    drag->offered(files({ "a.txt" }));
    auto cannot = start();
    cannot.begin = nullptr;
    EXPECT_FALSE(drag->startDrag(*page, cannot)) << "a page that cannot be a drag's source";
    EXPECT_FALSE(drag->hasOffer());

    drag->offered(files({ "a.txt" }));
    EXPECT_FALSE(drag->startDrag(*page, start(false))) << "the platform could not start the drag";
    EXPECT_FALSE(drag->isCarrying());
    // Only this last start got as far as begin; the three before it were turned down earlier.
    EXPECT_EQ(began.size(), 1u);

    // A start the platform refuses while a drag is carried leaves that drag carried.
    drag->offered(files({ "a.txt" }));
    ASSERT_TRUE(drag->startDrag(*page, start()));
    drag->offered(files({ "b.txt" }));
    EXPECT_FALSE(drag->startDrag(*page, start(false)));
    // The refused start must not touch the state of the running drag, whose items are already with
    // the platform.
    EXPECT_TRUE(drag->isCarrying());
}

TEST_F(FileDragTest, TheOwnDragOverItsPageTellsThePageAndOtherDragsPassBy)
{
    // Not carrying: every drag is the engine's.
    EXPECT_EQ(drag->dragOver(*page, own(1, 2)), std::nullopt);
    EXPECT_FALSE(drag->dragExited(*page, own(1, 2)));
    EXPECT_EQ(drag->dragDropped(*page, own(1, 2), false), std::nullopt);
    EXPECT_FALSE(drag->dragConcluded(*page, own(1, 2)));

    drag->offered(files({ "a.txt" }));
    ASSERT_TRUE(drag->startDrag(*page, start()));
    // The false flag marks a drag that did not start in this page. Such drags stay with the engine
    // even while an own drag is carried.
    const DragInfo foreign { { 5, 5 }, false };
    EXPECT_EQ(drag->dragOver(*page, foreign), std::nullopt);
    EXPECT_EQ(drag->dragDropped(*page, foreign, true), std::nullopt);
    EXPECT_FALSE(drag->dragExited(*page, foreign));
    // Without any drag information the drag cannot be recognised as the own one, so the engine
    // keeps the event.
    EXPECT_FALSE(drag->dragExited(*page, std::nullopt));
    EXPECT_TRUE(sent().empty());

    EXPECT_EQ(drag->dragOver(*page, own(10, 20)), DragOperation::copy);
    EXPECT_EQ(sent(), std::vector { HostMessage::over(Point { 10, 20 }) });
    EXPECT_TRUE(drag->dragExited(*page, own(10, 20)));
    // Leaving is sent as an "over" without a point, so the page can drop the mark it showed for
    // the last one.
    EXPECT_EQ(sent(), std::vector { HostMessage::over(std::nullopt) });
    // Preparing only accepts the drop; the page hears of it when it is performed, and so gets one
    // message for one drop.
    EXPECT_EQ(drag->dragDropped(*page, own(3, 4), true), true);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(drag->dragDropped(*page, own(3, 4), false), true);
    EXPECT_EQ(sent(), std::vector { HostMessage::drop(Point { 3, 4 }) });
    // Still claimed after the drop: carrying ends with dragEnded(), not with the drop.
    EXPECT_TRUE(drag->dragConcluded(*page, own(3, 4)));
    EXPECT_FALSE(drag->dragConcluded(*page, std::nullopt));
    EXPECT_TRUE(sent().empty());

    drag->dragEnded(*page);
    EXPECT_FALSE(drag->isCarrying());
    // The flag alone is not enough; once the drag has ended, even own-marked events pass to the
    // engine.
    EXPECT_EQ(drag->dragOver(*page, own(10, 20)), std::nullopt);
}

TEST_F(FileDragTest, AddressAnswersAreMatchedByAskAndTakenOnlyFromTheVu)
{
    struct Case {
        std::optional<std::string> url;
        std::optional<Url> address;
        // An address that is refused gets a line in the log. A page that simply has none to give
        // does not.
        bool logged;
    };
    const std::vector<Case> cases {
        { "http://127.0.0.1:8080/api/files/a", test::url("http://127.0.0.1:8080/api/files/a"), false },
        { "HTTP://127.0.0.1:8080/f", test::url("http://127.0.0.1:8080/f"), false },
        { std::nullopt, std::nullopt, false },
        { "http://127.0.0.1:8081/f", std::nullopt, true },
        { "https://evil.test/f", std::nullopt, true },
        { "file:///etc/passwd", std::nullopt, true },
        { "not an address", std::nullopt, true },
        // The right origin with user info: the page does not choose the download's login.
        { "http://u:p@127.0.0.1:8080/f", std::nullopt, true },
        { "http://u@127.0.0.1:8080/f", std::nullopt, true },
        { "http://@127.0.0.1:8080/f", std::nullopt, true },
    };
    for (const auto& c : cases) {
        log.clear();
        // The outer optional tells whether the task has ended, the inner one whether it brought an
        // address.
        std::optional<std::optional<Url>> got;
        spawn(drag->address("id"), [&](std::optional<Url> url) { got = std::move(url); });
        const auto messages = sent();
        ASSERT_EQ(messages.size(), 1u);
        const auto& ask = std::get<HostMessage::Download>(messages[0].value());
        EXPECT_EQ(ask.file, "id");
        drag->answered(ask.ask, c.url);
        test::drainMainLoop();
        EXPECT_EQ(got, std::optional<std::optional<Url>>(c.address)) << c.url.value_or("none");
        EXPECT_EQ(log.messages(LogCategory::window).size(), c.logged ? 1u : 0u) << c.url.value_or("none");
    }

    // Two asks in flight: each answer completes only its own; an answer for no waiting ask logs and does nothing.
    std::optional<std::optional<Url>> first, second;
    spawn(drag->address("one"), [&](std::optional<Url> url) { first = std::move(url); });
    spawn(drag->address("two"), [&](std::optional<Url> url) { second = std::move(url); });
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 2u);
    const auto n = std::get<HostMessage::Download>(messages[0].value()).ask;
    // Ask numbers go up by one, which lets the test work out the second from the first.
    EXPECT_EQ(std::get<HostMessage::Download>(messages[1].value()).ask, n + 1);
    // Answered in reverse order, so matching by arrival instead of by number would complete the
    // wrong ask.
    drag->answered(n + 1, "http://127.0.0.1:8080/two");
    test::drainMainLoop();
    EXPECT_FALSE(first);
    EXPECT_EQ(second, std::optional<std::optional<Url>>(test::url("http://127.0.0.1:8080/two")));
    log.clear();
    drag->answered(n + 7, "http://elsewhere.test/");
    EXPECT_EQ(log.messages(LogCategory::window).size(), 1u);
    // The ask still waiting is "one"; the unknown number n + 7 must not have ended it.
    EXPECT_EQ(drag->waitingAsks(), 1u);
    drag->answered(n, std::nullopt);
    test::drainMainLoop();
    // The inner empty optional is spelled out: a bare nullopt would mean that the task had not
    // ended.
    EXPECT_EQ(first, std::optional<std::optional<Url>>(std::optional<Url>()));
}

TEST_F(FileDragTest, AsksEndWithNoneOnResetAfterTheTimeLimitAndWhenThePageCannotBeAsked)
{
    std::vector<std::optional<Url>> got;
    auto collect = [&](std::optional<Url> url) { got.push_back(std::move(url)); };
    spawn(drag->address("a"), collect);
    spawn(drag->address("b"), collect);
    const auto asked = sent();
    ASSERT_EQ(asked.size(), 2u);
    drag->offered(files({ "a.txt" }));
    // Ends both waiting asks with no address and drops the offer as well.
    drag->reset();
    test::drainMainLoop();
    EXPECT_EQ(got, (std::vector<std::optional<Url>> { std::nullopt, std::nullopt }));
    EXPECT_FALSE(drag->hasOffer());
    // Late answers change nothing, and ask numbers are never reused.
    drag->answered(std::get<HostMessage::Download>(asked[0].value()).ask, "http://127.0.0.1:8080/a");
    EXPECT_EQ(got.size(), 2u);

    spawn(drag->address("c"), collect);
    const auto later = sent();
    ASSERT_EQ(later.size(), 1u);
    // Numbering goes on across the reset. Starting over would let a late answer to an old ask
    // complete a new one.
    EXPECT_EQ(std::get<HostMessage::Download>(later[0].value()).ask,
              std::get<HostMessage::Download>(asked[1].value()).ask + 1);
    // One millisecond before the limit the ask still waits; reaching the limit exactly ends it.
    clock.advance(FileDrag::answerLimit - 1ms);
    test::drainMainLoop();
    EXPECT_EQ(got.size(), 2u);
    clock.advance(1ms);
    test::drainMainLoop();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], std::nullopt);
    EXPECT_EQ(drag->waitingAsks(), 0u);

    // With the outbox silent the ask ends at once, without a message and without the clock moving
    // on.
    outbox->fallSilent();
    spawn(drag->address("d"), collect);
    test::drainMainLoop();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3], std::nullopt);
    EXPECT_TRUE(sent().empty());
}

TEST_F(FileDragTest, AnItemWritesTheServersFileAskingThePageForItsAddress)
{
    drag->offered(files({ "notes.md" }));
    ASSERT_TRUE(drag->startDrag(*page, start()));
    HttpResponse response;
    response.status = 200;
    response.body = "# the server's notes\n";
    // Queued before the write, because the fetch happens while write() runs the main loop.
    session.answer(response);
    const auto written = write(began[0][0], "http://127.0.0.1:8080/api/files/notes.md");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, folder.path() / "notes.md");
    std::ifstream in(*written, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "# the server's notes\n");
    ASSERT_EQ(session.requests().size(), 1u);
    EXPECT_EQ(session.requests()[0].url, test::url("http://127.0.0.1:8080/api/files/notes.md"));

    // An address off the Vu fetches nothing and leaves nothing.
    drag->offered(files({ "report.txt" }));
    ASSERT_TRUE(drag->startDrag(*page, start()));
    const auto refused = write(began[1][0], "http://elsewhere.test/report.txt");
    EXPECT_FALSE(refused);
    // Still the one request from the first file: the address was refused before anything was
    // fetched.
    EXPECT_EQ(session.requests().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "report.txt"));
}

TEST_F(FileDragTest, AnItemOutlivingItsDragEndsWithNoAddress)
{
    drag->offered(files({ "a.txt" }));
    ASSERT_TRUE(drag->startDrag(*page, start()));
    // A copy of the item, as the platform may ask for the file after the drag object is gone.
    auto item = began[0][0];
    std::optional<std::expected<std::filesystem::path, std::string>> result;
    spawn(item.write(folder.path()), [&](auto r) { result = std::move(r); });
    test::drainMainLoop();
    EXPECT_EQ(sent().size(), 1u);
    // Drops the fixture's reference while the ask is waiting. Neither an answer nor a step of the
    // clock follows, so the write can end only if the item does not keep the drag alive and its
    // release ends the ask.
    drag.reset();
    ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }, 5s));
    EXPECT_FALSE(*result);
    // The failed write leaves no partial file behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

} // namespace
} // namespace vu
