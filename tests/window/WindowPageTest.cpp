#include "window/WindowPage.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

struct Model { };

class WindowPageTest : public ::testing::Test {
protected:
    WindowPageTest()
    {
        page.followModel([this] { ++told; });
    }

    WindowPageOf<Model> page;
    int told = 0;
    std::shared_ptr<Model> first = std::make_shared<Model>();
    std::shared_ptr<Model> second = std::make_shared<Model>();
};

TEST_F(WindowPageTest, StartsEmpty)
{
    EXPECT_EQ(page.model(), nullptr);
    EXPECT_EQ(page.vu(), std::nullopt);
}

TEST_F(WindowPageTest, ShowSetsTheModelAndItsServerTellingOnlyOfRealChanges)
{
    page.show(first, Vu::ID::local("a"));
    EXPECT_EQ(page.model(), first);
    EXPECT_EQ(page.vu(), Vu::ID::local("a"));
    EXPECT_EQ(told, 1);

    page.show(first, Vu::ID::local("b")); // same model: the server moves on silently
    EXPECT_EQ(page.vu(), Vu::ID::local("b"));
    EXPECT_EQ(told, 1);

    page.show(second, Vu::ID::local("b"));
    EXPECT_EQ(page.model(), second);
    EXPECT_EQ(told, 2);
}

TEST_F(WindowPageTest, OnlyThePageViewOfTheShownModelClearsIt)
{
    page.show(first, Vu::ID::local("a"));
    page.show(second, Vu::ID::local("b")); // a newer page view showed its model before the older one went
    page.went(first.get());
    EXPECT_EQ(page.model(), second);
    EXPECT_EQ(told, 2);
    page.went(nullptr);
    EXPECT_EQ(page.model(), second);

    page.went(second.get());
    EXPECT_EQ(page.model(), nullptr);
    EXPECT_EQ(page.vu(), Vu::ID::local("b")); // going never changes the server
    EXPECT_EQ(told, 3);
    page.went(nullptr); // absent and none are the same: nothing changes, nobody is told
    EXPECT_EQ(told, 3);
}

TEST_F(WindowPageTest, AReleasedModelReadsAsAbsent)
{
    page.show(first, Vu::ID::local("a"));
    first.reset();
    EXPECT_EQ(page.model(), nullptr);
    page.went(nullptr);
    EXPECT_EQ(told, 1);
    page.show(second, Vu::ID::local("a"));
    EXPECT_EQ(told, 2);
}

} // namespace
} // namespace vu
