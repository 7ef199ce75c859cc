// The sign-out question: its exact words and buttons, and which answers sign out.

#include "chrome/SignOutAlert.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vu {
namespace {

// Keeps what it was asked to show, for the test to answer.
class RecordingPresenter final : public AlertPresenter {
public:
    struct Shown {
        AppAlert alert;
        Answered answered;
    };
    explicit RecordingPresenter(std::vector<Shown>& into) : into_(into) { }
    void show(AppAlert alert, Answered answered) override { into_.push_back({ std::move(alert), std::move(answered) }); }

private:
    std::vector<Shown>& into_;
};

TEST(SignOutAlert, AsksWithCancelFirstAndSignOutMarkedDestructive)
{
    const AppAlert expected {
        .messageText = "Sign Vu out of Kestro?",
        .informativeText = "Vu disconnects from its Kestro models, machines and remote access.",
        .buttons = { AlertButton { .title = "Cancel", .cancels = true },
                     AlertButton { .title = "Sign Out", .destructive = true } },
    };
    EXPECT_EQ(SignOutAlert::alert(), expected);
}

TEST(SignOutAlert, OnlySignOutAnswersTrue)
{
    const struct {
        AlertResponse response;
        bool expected;
    } cases[] = {
        { alertFirstButtonReturn, false },  // Cancel, also Return: it is the default button
        { alertSecondButtonReturn, true },  // Sign Out
        { AlertResponse::cancel(), false }, // the window went without a button
        { alertThirdButtonReturn, false },
    };
    for (const auto& c : cases) {
        std::vector<RecordingPresenter::Shown> shown;
        SignOutAlert signOut(std::make_unique<RecordingPresenter>(shown));
        std::vector<bool> answers;
        signOut.confirm([&](bool yes) { answers.push_back(yes); });
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.front().alert, SignOutAlert::alert());
        shown.front().answered(c.response, true);
        EXPECT_EQ(answers, std::vector<bool> { c.expected }) << c.response.describe();
    }
}

} // namespace
} // namespace vu
