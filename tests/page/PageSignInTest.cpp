/*
 * Pins down the scripts and arguments PageSignIn sends to a page, and how the answers turn into
 * KeptSignIn, Redemption and Keeping values. No browser runs here: RecordingEvaluator takes the
 * place of the page, notes what it was asked to run and hands back answers queued beforehand. A
 * test queues its answers first, drives the task to its end with runTask, then compares the
 * recorded run or the returned value. The JavaScript is compared as text and not executed, so a
 * changed script needs the same change here.
 */
#include "page/PageSignIn.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>

namespace vu {

// Adds the token that describe() leaves out, so a failed comparison shows which token differed.
// GoogleTest finds PrintTo by argument-dependent lookup, which does not look inside an unnamed
// namespace, so these overloads have to stay directly in vu.
void PrintTo(const KeptSignIn& value, std::ostream* out)
{
    *out << value.describe();
    if (auto valid = value.as<KeptSignIn::Valid>())
        *out << "(" << valid->token << ")";
    if (auto refused = value.as<KeptSignIn::Refused>())
        *out << "(" << refused->token << ")";
}

void PrintTo(const Redemption& value, std::ostream* out)
{
    *out << value.describe();
    if (auto kept = value.as<Redemption::Kept>())
        *out << "(" << kept->token << ")";
}

void PrintTo(Keeping value, std::ostream* out) { *out << describe(value); }

namespace {

using Answer = std::expected<Json, ScriptError>;

// Records every script run and answers from a list, then with null.
class RecordingEvaluator final : public PageSignIn::Evaluator {
public:
    struct Run {
        std::string script;
        Json arguments;
    };
    std::vector<Run> runs;
    // Taken from the front, one for each run, so they must be queued in the order the scripts are
    // expected to run.
    std::deque<Answer> answers;

    Task<Answer> evaluate(std::string script, Json arguments) override
    {
        runs.push_back({ std::move(script), std::move(arguments) });
        // Tests that look just at the script or its arguments need not queue an answer: null is
        // read as a failure, which ends the call without a further script.
        if (answers.empty())
            co_return Json(nullptr);
        auto answer = std::move(answers.front());
        answers.pop_front();
        co_return answer;
    }
};

Url url(const char* text) { return Url::parse(text).value(); }

Answer answer(const char* json) { return parseJson(json).value(); }
Answer gone() { return std::unexpected(ScriptError { ScriptErrorKind::pageGone, "the page went away" }); }

const Url origin = url("http://127.0.0.1:4100/_vu-drem/signed-in");

// Opening line shared by the three scripts. It runs before storage or network is touched, so a
// page that has since moved to another origin or path answers "failed" with its stored token
// neither read nor written.
const std::string guard = "if (location.origin !== origin || location.pathname !== path) return \"failed\";\n";

TEST(PageSignIn, CheckRunsTheFixedScriptWithTheStoredTokenAsNull)
{
    RecordingEvaluator page;
    test::runTask(PageSignIn::checkKept(origin, page));
    test::runTask(PageSignIn::check("given", origin, page));

    ASSERT_EQ(page.runs.size(), 2u);
    EXPECT_EQ(page.runs[0].script,
              guard
                  + "const kept = token ?? localStorage.getItem(key);\n"
                    "if (kept === null) return \"none\";\n"
                    "try {\n"
                    "\tconst answer = await fetch(origin + path, {\n"
                    "\t\theaders: { authorization: \"Bearer \" + kept }, cache: \"no-store\", redirect: \"error\",\n"
                    "\t\tsignal: AbortSignal.timeout(timeout),\n"
                    "\t});\n"
                    "\tif (answer.status === 200) return { valid: kept };\n"
                    "\treturn answer.status === 401 ? { refused: kept } : \"failed\";\n"
                    "} catch {\n"
                    "\treturn \"failed\";\n"
                    "}");
    EXPECT_EQ(page.runs[1].script, page.runs[0].script);

    auto common = Json { { "origin", "http://127.0.0.1:4100" },
                         { "path", "/_vu-drem/signed-in" },
                         { "key", "vu.sign-in" },
                         { "timeout", 5000 } };
    auto kept = common;
    kept["token"] = nullptr;
    EXPECT_EQ(page.runs[0].arguments, kept);
    auto given = common;
    given["token"] = "given";
    EXPECT_EQ(page.runs[1].arguments, given);
    // The JSON comparison treats 5000 and 5000.0 as equal, so the integer type needs a check of
    // its own.
    EXPECT_TRUE(page.runs[0].arguments["timeout"].is_number_integer());
}

// The link's host and query are dropped: the first case names another host, but the script fetches
// origin + link, so the one-time token goes to the page's own origin. Percent escapes stay as
// written, in the path and in the fragment. A missing fragment and a bare # both give an empty
// token.
TEST(PageSignIn, RedeemSendsOnlyTheLinksEncodedPathAndFragment)
{
    struct Case {
        const char* link;
        const char* path;
        const char* token;
    };
    for (auto [link, path, token] : {
             Case { "http://elsewhere.example:9/_vu-drem/sign-in/owner/a%20b?q=1#one%2Ftime",
                    "/_vu-drem/sign-in/owner/a%20b", "one%2Ftime" },
             Case { "http://127.0.0.1:4100/_vu-drem/sign-in/kestro/", "/_vu-drem/sign-in/kestro/", "" },
             Case { "http://127.0.0.1:4100/_p4/sign-in/owner/x#", "/_p4/sign-in/owner/x", "" },
         }) {
        RecordingEvaluator page;
        test::runTask(PageSignIn::redeem(url(link), origin, page));
        ASSERT_EQ(page.runs.size(), 1u) << link;
        // 403 alone means the server turned the link down; a 200 without a non-empty string token
        // is "failed". The new token is written to localStorage before the script returns it, so a
        // caller that reads kept knows the page already holds it.
        EXPECT_EQ(page.runs[0].script,
                  guard
                      + "try {\n"
                        "\tconst answer = await fetch(origin + link, {\n"
                        "\t\tmethod: \"POST\", headers: { \"content-type\": \"application/json\" }, "
                        "body: JSON.stringify({ token }),\n"
                        "\t\tcache: \"no-store\", redirect: \"error\", signal: AbortSignal.timeout(timeout),\n"
                        "\t});\n"
                        "\tif (answer.status === 403) return \"refused\";\n"
                        "\tif (answer.status !== 200) return \"failed\";\n"
                        "\tconst signIn = (await answer.json())?.token;\n"
                        "\tif (typeof signIn !== \"string\" || signIn === \"\") return \"failed\";\n"
                        "\tlocalStorage.setItem(key, signIn);\n"
                        "\treturn { kept: signIn };\n"
                        "} catch {\n"
                        "\treturn \"failed\";\n"
                        "}");
        EXPECT_EQ(page.runs[0].arguments,
                  (Json { { "origin", "http://127.0.0.1:4100" },
                          { "path", "/_vu-drem/signed-in" },
                          { "key", "vu.sign-in" },
                          { "timeout", 5000 },
                          { "link", path },
                          { "token", token } }))
            << link;
    }
}

// The script writes just when the stored value still equals over, with no await between read and
// write. getItem returns null for a key that is not set, so a null over expects nothing stored.
TEST(PageSignIn, KeepIsACompareAndSetOverTheExpectedValue)
{
    RecordingEvaluator page;
    test::runTask(PageSignIn::keep("new", std::nullopt, origin, page));
    test::runTask(PageSignIn::keep("new", "old", origin, page));

    ASSERT_EQ(page.runs.size(), 2u);
    EXPECT_EQ(page.runs[0].script, guard
                                       + "if (localStorage.getItem(key) !== over) return \"other\";\n"
                                         "localStorage.setItem(key, token);\n"
                                         "return \"kept\";");
    auto common = Json { { "origin", "http://127.0.0.1:4100" },
                         { "path", "/_vu-drem/signed-in" },
                         { "key", "vu.sign-in" },
                         { "timeout", 5000 },
                         { "token", "new" } };
    auto overNothing = common;
    overNothing["over"] = nullptr;
    EXPECT_EQ(page.runs[0].arguments, overNothing);
    auto overOld = common;
    overOld["over"] = "old";
    EXPECT_EQ(page.runs[1].arguments, overOld);
}

// The scripts compare this argument with location.origin by ===, so it must be spelled as a
// browser spells it: scheme and host in lower case, the default port 443 gone, the brackets of an
// IPv6 host kept.
TEST(PageSignIn, TheOriginArgumentIsTheCanonicalOriginOrEmpty)
{
    struct Case {
        const char* url;
        const char* origin;
    };
    for (auto [address, expected] : {
             Case { "http://127.0.0.1:4100", "http://127.0.0.1:4100" },
             Case { "HTTPS://Vu.Example:443/some/page?x=1#y", "https://vu.example" },
             Case { "http://[::1]:8080/", "http://[::1]:8080" },
             Case { "file:///tmp/page.html", "" },
         }) {
        EXPECT_EQ(PageSignIn::arguments(url(address))["origin"], expected) << address;
    }
}

// A string under valid wins over refused, and a value of another type is skipped:
// {"valid":5,"refused":"u"} reads as refused("u"). An empty string still counts as a token. The
// bare word "valid" carries no token, so it fails, just as an evaluator error does.
TEST(PageSignIn, CheckAnswersAreReadInOrderAndAnythingElseFails)
{
    struct Case {
        Answer answer;
        KeptSignIn expected;
    };
    for (const auto& [given, expected] : {
             Case { answer(R"({"valid":"t"})"), KeptSignIn::valid("t") },
             Case { answer(R"({"valid":""})"), KeptSignIn::valid("") },
             Case { answer(R"({"valid":"t","refused":"u"})"), KeptSignIn::valid("t") },
             Case { answer(R"({"valid":5,"refused":"u"})"), KeptSignIn::refused("u") },
             Case { answer(R"({"refused":"u"})"), KeptSignIn::refused("u") },
             Case { answer(R"("none")"), KeptSignIn::none() },
             Case { answer(R"("failed")"), KeptSignIn::failed() },
             Case { answer(R"("valid")"), KeptSignIn::failed() },
             Case { answer(R"({"valid":null})"), KeptSignIn::failed() },
             Case { answer(R"(["none"])"), KeptSignIn::failed() },
             Case { answer("null"), KeptSignIn::failed() },
             Case { answer("200"), KeptSignIn::failed() },
             Case { gone(), KeptSignIn::failed() },
         }) {
        RecordingEvaluator page;
        page.answers.push_back(given);
        EXPECT_EQ(test::runTask(PageSignIn::checkKept(origin, page)), expected)
            << (given ? given->dump() : given.error().describe());
    }
}

// The two calls read "kept" differently. redeem needs an object with the new token, so the bare
// word fails there; keep already knows the token, so the bare word is success and the object
// fails.
TEST(PageSignIn, RedemptionAndKeepingAnswersAreReadAndAnythingElseFails)
{
    struct RedeemCase {
        Answer answer;
        Redemption expected;
    };
    for (const auto& [given, expected] : {
             RedeemCase { answer(R"({"kept":"t"})"), Redemption::kept("t") },
             RedeemCase { answer(R"("refused")"), Redemption::refused() },
             RedeemCase { answer(R"("failed")"), Redemption::failed() },
             RedeemCase { answer(R"("kept")"), Redemption::failed() },
             RedeemCase { answer(R"({"kept":1})"), Redemption::failed() },
             RedeemCase { answer(R"({"refused":"t"})"), Redemption::failed() },
             RedeemCase { answer("null"), Redemption::failed() },
             RedeemCase { gone(), Redemption::failed() },
         }) {
        RecordingEvaluator page;
        page.answers.push_back(given);
        EXPECT_EQ(test::runTask(PageSignIn::redeem(url("http://127.0.0.1:4100/_vu-drem/sign-in/owner/1#x"), origin,
                                                   page)),
                  expected)
            << (given ? given->dump() : given.error().describe());
    }

    struct KeepCase {
        Answer answer;
        Keeping expected;
    };
    for (const auto& [given, expected] : {
             KeepCase { answer(R"("kept")"), Keeping::kept },
             KeepCase { answer(R"("other")"), Keeping::other },
             KeepCase { answer(R"("failed")"), Keeping::failed },
             KeepCase { answer(R"({"kept":"t"})"), Keeping::failed },
             KeepCase { answer("true"), Keeping::failed },
             KeepCase { answer("null"), Keeping::failed },
             KeepCase { gone(), Keeping::failed },
         }) {
        RecordingEvaluator page;
        page.answers.push_back(given);
        EXPECT_EQ(test::runTask(PageSignIn::keep("t", std::nullopt, origin, page)), expected)
            << (given ? given->dump() : given.error().describe());
    }
}

// The PrintTo overloads above add the token back for test output, so describe() itself can stay
// without it.
TEST(PageSignIn, DescriptionsNameTheCaseButNeverTheToken)
{
    EXPECT_EQ(KeptSignIn::valid("secret").describe(), "valid");
    EXPECT_EQ(KeptSignIn::refused("secret").describe(), "refused");
    EXPECT_EQ(Redemption::kept("secret").describe(), "kept");
}

} // namespace
} // namespace vu
