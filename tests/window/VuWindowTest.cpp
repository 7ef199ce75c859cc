/*
 * Takes window values to JSON text and back, and pins down both the accepted shapes and the exact
 * error for the refused ones. The encoding tests compare whole strings, so key order and letter
 * case count, while the decoding tests feed in hand-written text and look at kind, path and
 * message together. The last test checks that equality and hashing agree, which a value needs to
 * serve as a key in an unordered set.
 */
#include "window/VuWindow.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vu {
namespace {

using Kind = VuWindow::DecodingError::Kind;
using Value = VuWindow::Value;

// Given in lower case while the expected texts below hold upper case, so a match shows that the
// encoded form comes from the parsed id and not from its spelling.
const Uuid windowID = *Uuid::parse("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");

TEST(VuWindowValue, EncodesWindowThenIdentityInTheirDeclaredOrder)
{
    struct Case {
        Vu::ID vu;
        std::string text;
    };
    // Each row runs both ways. The name in the last one is a, a quote, a slash and a backslash:
    // its text must escape the quote and the backslash and leave the slash bare.
    for (const auto& [vu, text] : {
             Case { Vu::ID::local("default"),
                    R"({"window":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","vu":{"local":{"name":"default"}}})" },
             Case { Vu::ID::kestro("gw", "org", "srv-1"),
                    R"({"window":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","vu":{"kestro":)"
                    R"({"gateway":"gw","organization":"org","server":"srv-1"}}})" },
             Case { Vu::ID::local("a\"/\\"),
                    R"({"window":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","vu":{"local":{"name":"a\"/\\"}}})" },
         }) {
        const Value value(windowID, vu);
        EXPECT_EQ(value.encoded(), text);
        EXPECT_EQ(Value::decode(text), value) << text;
    }
}

TEST(VuWindowValue, NewValuesGetFreshWindowIds)
{
    const Value first(Vu::ID::defaultVu());
    const Value second(Vu::ID::defaultVu());
    EXPECT_NE(first.window, second.window);
    EXPECT_NE(first, second);
    EXPECT_EQ(Value::decode(first.encoded()), first);
}

TEST(VuWindowValue, DecodingIgnoresExtraKeysAndAcceptsEitherCase)
{
    // The unknown key x sits beside local and is not counted, so the one-key rule tested below
    // applies to the known cases alone.
    auto value = Value::decode(R"({"extra":[1],"vu":{"x":0,"local":{"name":"n","more":true}},)"
                               R"("window":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"})");
    EXPECT_EQ(value, Value(windowID, Vu::ID::local("n")));
}

TEST(VuWindowValue, DecodingRefusesWhatIsMissingOrMistyped)
{
    const std::string window = R"("window":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9")";
    struct Case {
        std::string text;
        VuWindow::DecodingError error;
    };
    // The rows are bare braces, from which no element type can be deduced, so the list type is
    // spelled out. An empty path means that the text as a whole is at fault; a nested one names
    // each key on the way down, such as vu, kestro, organization. A null name counts as a wrong
    // type, not as a missing key.
    for (const auto& [text, error] : std::initializer_list<Case> {
             { "not json", { Kind::dataCorrupted, {}, "The given data was not valid JSON." } },
             { "[]", { Kind::typeMismatch, {}, "Expected an object." } },
             { R"({"vu":{"local":{"name":"n"}}})",
               { Kind::keyNotFound, { "window" }, "No value for the key \"window\"." } },
             { R"({"window":7,"vu":{"local":{"name":"n"}}})",
               { Kind::typeMismatch, { "window" }, "Expected a string." } },
             { R"({"window":"0F1E2D3C","vu":{"local":{"name":"n"}}})",
               { Kind::dataCorrupted, { "window" }, "Attempted to decode UUID from invalid UUID string." } },
             { "{" + window + "}", { Kind::keyNotFound, { "vu" }, "No value for the key \"vu\"." } },
             { "{" + window + R"(,"vu":{}})",
               { Kind::typeMismatch, { "vu" }, "Invalid number of keys found, expected one." } },
             { "{" + window
                   + R"(,"vu":{"local":{"name":"n"},"kestro":{"gateway":"g","organization":"o","server":"s"}}})",
               { Kind::typeMismatch, { "vu" }, "Invalid number of keys found, expected one." } },
             { "{" + window + R"(,"vu":{"kestro":{"gateway":"g","server":"s"}}})",
               { Kind::keyNotFound, { "vu", "kestro", "organization" }, "No value for the key \"organization\"." } },
             { "{" + window + R"(,"vu":{"local":{"name":null}}})",
               { Kind::typeMismatch, { "vu", "local", "name" }, "Expected a string." } },
         }) {
        auto value = Value::decode(text);
        ASSERT_FALSE(value) << text;
        EXPECT_EQ(value.error(), error) << text << ": " << value.error().describe();
    }
}

TEST(VuWindowValue, FromJsonReportsPathsInsideALargerDocument)
{
    // The second argument is the path that leads to this object, and the failing key is appended
    // to it: windows, then window.
    auto value = Value::fromJson(*parseJson(R"({"window":"nope","vu":{"local":{"name":"n"}}})"), { "windows" });
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().codingPath, (std::vector<std::string> { "windows", "window" }));
    EXPECT_EQ(value.error().describe(),
              "dataCorrupted(path: windows.window, Attempted to decode UUID from invalid UUID string.)");
}

TEST(VuWindowValue, EqualityAndHashingCountTheWindowTheCaseAndEveryString)
{
    const std::vector<Value> distinct {
        Value(windowID, Vu::ID::local("a")),
        Value(windowID, Vu::ID::local("b")),
        Value(Uuid::random(), Vu::ID::local("a")),
        Value(windowID, Vu::ID::kestro("a", "b", "c")),
        Value(windowID, Vu::ID::kestro("a", "c", "b")),
    };
    for (std::size_t i = 0; i < distinct.size(); ++i)
        for (std::size_t j = 0; j < distinct.size(); ++j)
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << distinct[i].describe() << " " << distinct[j].describe();

    std::unordered_set<Value> set(distinct.begin(), distinct.end());
    EXPECT_EQ(set.size(), distinct.size());
    EXPECT_TRUE(set.contains(Value(windowID, Vu::ID::kestro("a", "b", "c"))));
    // Equal values must hash alike. Nothing is asked of the hashes of unequal ones, since those
    // may collide.
    EXPECT_EQ(std::hash<Value>()(distinct[0]), std::hash<Value>()(Value(windowID, Vu::ID::local("a"))));
}

} // namespace
} // namespace vu
