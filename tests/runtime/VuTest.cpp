/*
 * Fixes the rules of the Vu value types: which names are valid, what is derived from an identity,
 * how identities are written as JSON and read back, and what counts for equality and hashing. An
 * identity is either local, with one name, or kestro, with a gateway, an organization and a
 * server. The name rule decides whether a local identity has a command, a data directory and a
 * route, while JSON carries names that break it unchanged. Paths are worked out from a fixed home
 * folder, so the results do not depend on the machine.
 */
#include "runtime/Vu.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vu {

// Readable failures; internal so that other test files may print these their own way.
[[maybe_unused]] static void PrintTo(const Vu::ID& id, std::ostream* os) { *os << id.describe(); }
// googletest finds PrintTo through the namespace of the argument's type. That lookup ignores the
// unnamed namespace below, so these functions have to stand outside it.
[[maybe_unused]] static void PrintTo(const Vu::Route& route, std::ostream* os) { *os << route.describe(); }

namespace {

const std::filesystem::path kHome = "/home/ada";
// Written out in full instead of being asked from Vu::vusFolder, so that function is itself
// checked against it.
const std::filesystem::path kVus = "/home/ada/Library/Application Support/Vu/vus";

// The cases fit one rule: 1 to 32 characters, the first a lowercase ASCII letter or a digit, the
// rest those or "-" and "_". Length 32 passes and 33 fails.
TEST(VuName, Rules)
{
    // The last name is built with an explicit length of 3 so that it holds the zero byte. Without
    // the length it would end at that byte and be "a", which is valid. The accented names fail
    // because their letters are not ASCII.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        { "a", true },
        { "0", true },
        { "default", true },
        { "a-", true },
        { "a_b", true },
        { "9lives", true },
        { std::string(32, 'x'), true },
        { std::string(33, 'x'), false },
        { "", false },
        { "-a", false },
        { "_a", false },
        { "aB", false },
        { "Notes", false },
        { "a.b", false },
        { "a b", false },
        { "a\tb", false },
        { "caf\xc3\xa9", false },           // é
        { "\xc3\xa9t\xc3\xa9", false },     // été
        { "a/b", false },
        { "..", false },
        { "../x", false },
        { std::string("a\0b", 3), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vu::isVuName(c.name), c.valid) << '"' << c.name << '"';
}

// A kestro name is the server's text up to its first hyphen: "atlas-7f2c" gives "atlas", "a-b-c"
// gives "a", and "-x" gives an empty name. A local name is returned whole, hyphens included, even
// when it is not valid.
TEST(VuID, Name)
{
    const struct {
        Vu::ID id;
        std::string name;
    } cases[] = {
        { Vu::ID::kestro("gw", "org", "atlas-7f2c"), "atlas" },
        { Vu::ID::kestro("gw", "org", "atlas"), "atlas" },
        { Vu::ID::kestro("gw", "org", "-x"), "" },
        { Vu::ID::kestro("gw", "org", "a-b-c"), "a" },
        { Vu::ID::local("notes-2"), "notes-2" },
        { Vu::ID::local("Not A Name"), "Not A Name" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.id.name(), c.name) << c.id.describe();
}

// The name goes into the command text without quotes, so a local name that breaks the rule gets no
// command instead of an altered one. A kestro identity has none either, even when its server is
// called "default".
TEST(VuID, Command)
{
    const struct {
        Vu::ID id;
        std::optional<std::string> command;
    } cases[] = {
        { Vu::ID::defaultVu(), "vu-drem" },
        { Vu::ID::local("notes"), "vu-drem --vu notes" },
        { Vu::ID::local("Notes"), std::nullopt },
        { Vu::ID::local("a;rm -rf ~"), std::nullopt },
        { Vu::ID::local(""), std::nullopt },
        { Vu::ID::kestro("gw", "org", "default"), std::nullopt },
        { Vu::ID::kestro("gw", "org", "atlas"), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.id.command(), c.command) << c.id.describe();
}

// Help is given only when the switch cannot start the server itself. It is then the identity's
// command, with " stop" added when the server is on, and it is missing wherever the identity has
// no command.
TEST(VuSwitch, Help)
{
    const struct {
        Vu::ID id;
        bool on;
        bool canStart;
        std::optional<std::string> help;
    } cases[] = {
        { Vu::ID::defaultVu(), false, true, std::nullopt },
        { Vu::ID::defaultVu(), true, true, std::nullopt },
        { Vu::ID::defaultVu(), true, false, "vu-drem stop" },
        { Vu::ID::defaultVu(), false, false, "vu-drem" },
        { Vu::ID::local("notes"), true, false, "vu-drem --vu notes stop" },
        { Vu::ID::local("notes"), false, false, "vu-drem --vu notes" },
        { Vu::ID::local("Notes"), true, false, std::nullopt },
        { Vu::ID::kestro("gw", "org", "atlas"), false, false, std::nullopt },
        { Vu::ID::kestro("gw", "org", "atlas"), true, false, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VuSwitch::help(c.id, c.on, c.canStart), c.help)
            << c.id.describe() << " on " << c.on << " canStart " << c.canStart;
}

// A server that does not answer still counts as on, while an unknown state counts as off.
TEST(VuState, IsOn)
{
    EXPECT_TRUE(isOn(Vu::State::running));
    EXPECT_TRUE(isOn(Vu::State::starting));
    EXPECT_TRUE(isOn(Vu::State::notAnswering));
    EXPECT_FALSE(isOn(Vu::State::stopped));
    EXPECT_FALSE(isOn(Vu::State::unknown));
}

TEST(VuPlaces, DataDirectoriesLiveInTheVusFolder)
{
    EXPECT_EQ(Vu::vusFolder(kHome), kVus);
    EXPECT_EQ(Vu::dataDirectory("default", kHome), kVus / "default");
    EXPECT_EQ(Vu::dataDirectory("notes_2", kHome), kVus / "notes_2");
}

// A name from a restored window or a deep link must not lead anywhere outside the vus folder.
TEST(VuPlaces, NamesThatAreNoVuNamesHaveNoDataDirectoryAndNoRoute)
{
    // Joining such names to the folder would go wrong in different ways: ".." climbs out, an empty
    // name or "." gives the folder itself, and "/etc" replaces the whole path, as std::filesystem
    // does with an absolute right-hand side.
    for (std::string name : { "../x", "..", ".", "a/b", "/etc", "", "Notes", "a b" }) {
        EXPECT_EQ(Vu::dataDirectory(name, kHome), std::nullopt) << name;
        EXPECT_EQ(Vu::ID::local(name).presumedRoute(kHome), std::nullopt) << name;
    }
}

TEST(VuPlaces, PresumedRoutes)
{
    EXPECT_EQ(Vu::ID::local("notes").presumedRoute(kHome), Vu::Route::socket(kVus / "notes"));
    EXPECT_EQ(Vu::ID::defaultVu().presumedRoute(kHome), Vu::Route::socket(kVus / "default"));
    // Kestro servers are reached through the default server, whatever their own names.
    EXPECT_EQ(Vu::ID::kestro("gw", "org", "notes").presumedRoute(kHome),
              Vu::Route::kestro("gw", "org", "notes", kVus / "default"));
    // Kestro names are not held to the name rule, since they travel as plain fields of the route.
    // The only path in it is the default server's folder, which they cannot change.
    EXPECT_EQ(Vu::ID::kestro("../gw", "a/b", "../../x").presumedRoute(kHome),
              Vu::Route::kestro("../gw", "a/b", "../../x", kVus / "default"));
}

// The single outer key tells the kind and its object holds the fields. The refusals below look for
// the same keys, so writing and reading have to change together.
TEST(VuIDJson, WrittenForms)
{
    EXPECT_EQ(compactJson(Vu::ID::defaultVu().toJson()), R"({"local":{"name":"default"}})");
    EXPECT_EQ(compactJson(Vu::ID::kestro("g", "o", "s").toJson()),
              R"({"kestro":{"gateway":"g","organization":"o","server":"s"}})");
}

// Goes through text, not only through the JSON value, so escaping and UTF-8 are covered too.
// Reading does not apply the name rule: an invalid local name and empty kestro fields come back as
// they were.
TEST(VuIDJson, RoundTrip)
{
    for (const auto& id : { Vu::ID::defaultVu(), Vu::ID::local("Not a name/.."), Vu::ID::kestro("g", "o", "s-1"),
                            Vu::ID::kestro("", "", ""), Vu::ID::local("\xe2\x9c\x93") }) {
        auto text = compactJson(id.toJson());
        auto back = Vu::ID::fromJson(*parseJson(text));
        ASSERT_TRUE(back) << text << ": " << back.error().describe();
        EXPECT_EQ(*back, id) << text;
    }
}

// Only "local" and "kestro" count as keys of the identity, so "window" beside "local" does not
// make two. The order of the fields in the text does not matter.
TEST(VuIDJson, ReadingIgnoresUnknownKeys)
{
    EXPECT_EQ(Vu::ID::fromJson(*parseJson(R"({"local":{"name":"a","extra":1},"window":3})")), Vu::ID::local("a"));
    EXPECT_EQ(Vu::ID::fromJson(*parseJson(R"({"x":null,"kestro":{"server":"s","organization":"o","gateway":"g"}})")),
              Vu::ID::kestro("g", "o", "s"));
}

// Reading stops at the first fault: the value must be an object, it must have exactly one known
// key, that key must hold an object, and then the fields are read. The path names the place, so
// {"local":{}} is a missing key at "local", "name". A null field is of the wrong type, not
// missing.
TEST(VuIDJson, Refusals)
{
    using Kind = Vu::ID::DecodingError::Kind;
    using Path = std::vector<std::string>;
    // The same text serves for no known key and for two: {"name":"default"} has none, and "local"
    // with "kestro" has two.
    const std::string count = "Invalid number of keys found, expected one.";
    const struct {
        std::string json;
        Kind kind;
        Path path;
        std::optional<std::string> description; // only the key count's text is fixed
    } cases[] = {
        { R"({})", Kind::typeMismatch, {}, count },
        { R"({"name":"default"})", Kind::typeMismatch, {}, count },
        { R"({"local":{"name":"a"},"kestro":{"gateway":"g","organization":"o","server":"s"}})", Kind::typeMismatch,
          {}, count },
        { R"([])", Kind::typeMismatch, {}, std::nullopt },
        { R"("default")", Kind::typeMismatch, {}, std::nullopt },
        { R"({"local":"default"})", Kind::typeMismatch, { "local" }, std::nullopt },
        { R"({"local":{}})", Kind::keyNotFound, { "local", "name" }, std::nullopt },
        { R"({"local":{"name":7}})", Kind::typeMismatch, { "local", "name" }, std::nullopt },
        { R"({"local":{"name":null}})", Kind::typeMismatch, { "local", "name" }, std::nullopt },
        { R"({"kestro":{"gateway":"g","server":"s"}})", Kind::keyNotFound, { "kestro", "organization" },
          std::nullopt },
        // Keys are read in order: gateway is missing before server is mistyped.
        { R"({"kestro":{"organization":"o","server":1}})", Kind::keyNotFound, { "kestro", "gateway" },
          std::nullopt },
        { R"({"kestro":{"gateway":"g","organization":"o","server":true}})", Kind::typeMismatch,
          { "kestro", "server" }, std::nullopt },
    };
    for (const auto& c : cases) {
        auto result = Vu::ID::fromJson(*parseJson(c.json));
        ASSERT_FALSE(result) << c.json;
        EXPECT_EQ(result.error().kind, c.kind) << c.json;
        EXPECT_EQ(result.error().codingPath, c.path) << c.json;
        if (c.description) {
            EXPECT_EQ(result.error().description, *c.description) << c.json;
        }
    }
}

// The caller's path is put in front of the decoder's own. With a wrong number of keys no key has
// been chosen, so the caller's path stands alone.
TEST(VuIDJson, ErrorsCarryThePathOfTheEnclosingDocument)
{
    auto result = Vu::ID::fromJson(*parseJson(R"({})"), { "windows", "vu" });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().codingPath, (std::vector<std::string> { "windows", "vu" }));
    auto inner = Vu::ID::fromJson(*parseJson(R"({"local":{}})"), { "vu" });
    ASSERT_FALSE(inner);
    EXPECT_EQ(inner.error().codingPath, (std::vector<std::string> { "vu", "local", "name" }));
}

// Has two routes so that tests can swap them or drop one, and leaves the last three fields to
// their defaults.
Vu sample()
{
    return Vu { Vu::ID::local("notes"), "Notes", Vu::State::running,
                { Vu::Route::socket(kVus / "notes"), Vu::Route::kestro("g", "o", "s", kVus / "default") } };
}

TEST(VuValue, Defaults)
{
    auto vu = sample();
    EXPECT_EQ(vu.kestroServer, std::nullopt);
    EXPECT_TRUE(vu.showable);
    EXPECT_FALSE(vu.shared);
}

// Puts the sample and eleven changed versions of it side by side, then compares each with each:
// two are equal only when they are the same entry. A new field of Vu needs its own line here, or
// nothing checks that it counts.
TEST(VuValue, EveryFieldCountsForEqualityAndHash)
{
    std::vector<Vu> variants;
    variants.push_back(sample());
    // Starts from a fresh sample each time, so changes do not add up and each variant differs from
    // the sample in one field.
    auto add = [&](auto change) {
        auto vu = sample();
        change(vu);
        variants.push_back(vu);
    };
    add([](Vu& v) { v.id = Vu::ID::local("other"); });
    // Has the same name() as the sample, "notes", so only the kind of identity can tell the two
    // apart.
    add([](Vu& v) { v.id = Vu::ID::kestro("", "", "notes"); });
    add([](Vu& v) { v.name = "notes"; });
    add([](Vu& v) { v.state = Vu::State::notAnswering; });
    // The same routes in another order make a different value.
    add([](Vu& v) { std::swap(v.routes[0], v.routes[1]); });
    add([](Vu& v) { v.routes.pop_back(); });
    add([](Vu& v) { v.routes.clear(); });
    // An empty server name is not the same as no server name.
    add([](Vu& v) { v.kestroServer = ""; });
    add([](Vu& v) { v.kestroServer = "atlas"; });
    add([](Vu& v) { v.showable = false; });
    add([](Vu& v) { v.shared = true; });

    for (std::size_t i = 0; i < variants.size(); ++i)
        for (std::size_t j = 0; j < variants.size(); ++j)
            EXPECT_EQ(variants[i] == variants[j], i == j) << i << " vs " << j;

    // Two values built separately but equal must have equal hashes, or an unordered container
    // would not find its members.
    EXPECT_EQ(std::hash<Vu>()(sample()), std::hash<Vu>()(sample()));
    // Not a guarantee of hashing, but a hash that ignored a field would collapse these.
    std::unordered_set<std::size_t> hashes;
    for (const auto& v : variants)
        hashes.insert(std::hash<Vu>()(v));
    EXPECT_EQ(hashes.size(), variants.size());
}

TEST(VuValue, IdentitiesAndRoutesWorkAsSetMembers)
{
    // The same "a" sits in a different place in each identity, so both the kind and the position
    // of a field must count for all four to stay.
    std::unordered_set<Vu::ID> ids { Vu::ID::local("a"), Vu::ID::kestro("a", "", ""), Vu::ID::kestro("", "a", ""),
                                     Vu::ID::kestro("", "", "a") };
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_TRUE(ids.contains(Vu::ID::local("a")));
    EXPECT_FALSE(ids.contains(Vu::ID::local("b")));

    std::unordered_set<Vu::Route> routes { Vu::Route::socket("/a"), Vu::Route::kestro("", "", "", "/a") };
    EXPECT_EQ(routes.size(), 2u);
    EXPECT_TRUE(routes.contains(Vu::Route::socket("/a")));
    EXPECT_NE(Vu::Route::socket("/a"), Vu::Route::socket("/b"));
}

} // namespace
} // namespace vu
