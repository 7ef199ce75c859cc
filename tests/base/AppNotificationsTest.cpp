/*
 * Posts app-wide notifications and checks which handlers run, in what order and how many times.
 * Handlers are registered through an Observers tied to an owner, and most of them append to a
 * journal local to the test, so one comparison shows both the calls and their order. A post names
 * no receiver, so registrations must end with the test that made them; here the owners and
 * Observers are locals. The later tests end registrations in different ways: the owner goes, the
 * Observers goes, removeAll is called, or either happens during a post or on another thread.
 */
#include "base/AppNotifications.h"
#include "base/Observers.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vu {
namespace {

// An owner that records, in one shared journal, which of its handlers ran. Its Observers holds it weakly, so
// it is made shared first and then given its Observers.
struct Owner {
    std::string name;
    // Not owned. The tests declare the journal before the owners, so it is destroyed after them
    // and a handler can't write to a dead vector.
    std::vector<std::string>* journal = nullptr;
    // Optional because an Observers needs the owner's shared pointer, which does not exist until
    // the Owner has been constructed.
    std::optional<Observers<Owner>> observers;

    static std::shared_ptr<Owner> make(std::string name, std::vector<std::string>& journal)
    {
        auto owner = std::make_shared<Owner>();
        owner->name = std::move(name);
        owner->journal = &journal;
        owner->observers.emplace(owner);
        return owner;
    }

    // The label is captured by value because the handler runs after this call has returned, while
    // the owner arrives as self. An owner "o" with the label "after" records "o.after"; with no
    // label it records "o".
    void note(AppNotification notification, std::string handler = "")
    {
        observers->observe(notification, [handler](Owner& self) {
            self.journal->push_back(self.name + (handler.empty() ? "" : "." + handler));
        });
    }
};

TEST(AppNotifications, CaseNames)
{
    EXPECT_EQ(describe(AppNotification::menuDidBeginTracking), "menuDidBeginTracking");
    EXPECT_EQ(describe(AppNotification::menuDidEndTracking), "menuDidEndTracking");
    EXPECT_EQ(describe(AppNotification::didBecomeActive), "didBecomeActive");
    EXPECT_EQ(describe(AppNotification::didResignActive), "didResignActive");
}

TEST(AppNotifications, EachPostReachesTheHandlersOfThatNotificationInOrderOfRegistration)
{
    const AppNotification all[] = { AppNotification::menuDidBeginTracking, AppNotification::menuDidEndTracking,
                                    AppNotification::didBecomeActive, AppNotification::didResignActive };
    std::vector<std::string> journal;
    auto a = Owner::make("a", journal);
    auto b = Owner::make("b", journal);
    for (auto notification : all) {
        // The label is the notification's own name, so a handler reached by the wrong post would
        // show up as a wrong journal entry and not just as an extra one.
        a->note(notification, std::string(describe(notification)));
        b->note(notification, std::string(describe(notification)));
    }
    EXPECT_TRUE(journal.empty()) << "nothing is called at registration";
    for (auto notification : all) {
        journal.clear();
        post(notification);
        const std::string name(describe(notification));
        EXPECT_EQ(journal, (std::vector<std::string> { "a." + name, "b." + name })) << name;
    }
}

TEST(AppNotifications, OneHandlerForTwoNotificationsOrTwiceForOneIsCalledOncePerRegistration)
{
    std::vector<std::string> journal;
    auto owner = Owner::make("x", journal);
    owner->note(AppNotification::didBecomeActive);
    owner->note(AppNotification::didBecomeActive);
    owner->note(AppNotification::didResignActive);
    post(AppNotification::didBecomeActive);
    EXPECT_EQ(journal, (std::vector<std::string> { "x", "x" }));
    post(AppNotification::didResignActive);
    EXPECT_EQ(journal.size(), 3u);
}

TEST(AppNotifications, NothingIsCalledOnceTheOwnerIsGone)
{
    std::vector<std::string> journal;
    auto owner = Owner::make("gone", journal);
    // An Observers kept beyond its owner, as a registration outliving the owner would be.
    auto kept = std::make_shared<Observers<Owner>>(owner);
    int called = 0;
    kept->observe(AppNotification::didBecomeActive, [&called](Owner&) { ++called; });
    // Ends the last strong reference while kept and its registration live on, so the post below
    // still has a registration to find but no owner to hand it.
    owner.reset();
    post(AppNotification::didBecomeActive);
    EXPECT_EQ(called, 0);
    EXPECT_TRUE(journal.empty());
}

TEST(AppNotifications, RegistrationsEndWithTheirObservers)
{
    std::vector<std::string> journal;
    auto owner = Owner::make("o", journal);
    int called = 0;
    {
        // A second Observers for an owner that stays alive to the end of the test, so the missing
        // second call can come only from the end of this scope.
        Observers<Owner> scoped(owner);
        scoped.observe(AppNotification::menuDidBeginTracking, [&called](Owner&) { ++called; });
        post(AppNotification::menuDidBeginTracking);
    }
    post(AppNotification::menuDidBeginTracking);
    EXPECT_EQ(called, 1);
}

TEST(AppNotifications, RemoveAllEndsEarlierRegistrationsAndLaterOnesWork)
{
    std::vector<std::string> journal;
    auto owner = Owner::make("o", journal);
    // Removing when nothing is registered, and removing twice in a row, must both be harmless.
    owner->observers->removeAll(); // none yet
    owner->observers->removeAll();
    owner->note(AppNotification::didBecomeActive, "before");
    owner->note(AppNotification::menuDidEndTracking, "before");
    owner->observers->removeAll();
    owner->observers->removeAll();
    post(AppNotification::didBecomeActive);
    post(AppNotification::menuDidEndTracking);
    EXPECT_TRUE(journal.empty());
    owner->note(AppNotification::didBecomeActive, "after");
    post(AppNotification::didBecomeActive);
    EXPECT_EQ(journal, (std::vector<std::string> { "o.after" }));
}

TEST(AppNotifications, ARegistrationEndedDuringAPostIsNotCalledThenAndOneMadeDuringItWaitsForTheNext)
{
    std::vector<std::string> journal;
    auto first = Owner::make("first", journal);
    auto second = Owner::make("second", journal);
    // Declared outside the handler so that the new owner survives it; a local one would be gone
    // before the second post.
    std::shared_ptr<Owner> late;
    first->observers->observe(AppNotification::didResignActive, [&](Owner& self) {
        self.journal->push_back("first");
        // second registered after first, so its handler is still to come in this very post when
        // its registration ends.
        second->observers->removeAll();
        // The lambda goes on to use its captures after this line, so ending a registration must
        // not destroy a handler that is still running.
        self.observers->removeAll(); // its own registration, while it runs
        if (!late) {
            late = Owner::make("late", journal);
            late->note(AppNotification::didResignActive);
        }
    });
    second->note(AppNotification::didResignActive);
    post(AppNotification::didResignActive);
    EXPECT_EQ(journal, (std::vector<std::string> { "first" }));
    // Both earlier registrations are over, so only the one made during the first post answers and
    // adds "late".
    post(AppNotification::didResignActive);
    EXPECT_EQ(journal, (std::vector<std::string> { "first", "late" }));
}

TEST(AppNotifications, ObserversLetGoOnAnotherThreadCallNothingAndEndOnTheMainThread)
{
    std::vector<std::string> journal;
    auto owner = Owner::make("o", journal);
    auto observers = std::make_unique<Observers<Owner>>(owner);
    int called = 0;
    observers->observe(AppNotification::didBecomeActive, [&called](Owner&) { ++called; });
    // The pointer is moved into the thread, so the Observers is destroyed there, and join makes
    // sure that has happened before the next post. The owner stays alive, so it is the end of the
    // Observers, not of the owner, that must silence the handler.
    std::thread([gone = std::move(observers)]() mutable { gone.reset(); }).join();
    post(AppNotification::didBecomeActive); // before the main thread has ended the registration
    test::drainMainLoop();
    post(AppNotification::didBecomeActive);
    EXPECT_EQ(called, 0);
}

} // namespace
} // namespace vu
