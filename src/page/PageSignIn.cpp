/*
 * Builds the script texts, runs them through an evaluator and turns their loosely typed answers
 * into closed results. Each operation starts from the shared arguments(), adds its own members,
 * awaits run() and passes the answer to the matching reader. Scripts answer with an object when a
 * token comes back and with a plain string otherwise. A failed run and an answer of unexpected
 * shape both end as the failed case, so callers have no error path to handle.
 */
#include "page/PageSignIn.h"

#include "base/Origin.h"
#include "base/PageRoute.h"

#include <initializer_list>

namespace vu {

namespace {

// Joins with a line feed between lines and none at the end. It runs while the script constants
// below are initialized; `guard` is constexpr and therefore ready by then.
std::string lines(std::initializer_list<std::string_view> body)
{
    std::string text;
    for (auto line : body) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

// Each script first makes sure it runs on the expected origin and on the sign-in document: anywhere else it
// touches neither storage nor the network.
constexpr std::string_view guard
    = R"(if (location.origin !== origin || location.pathname !== path) return "failed";)";

// An absent text becomes JSON null rather than a missing member, so the script still has a
// parameter of that name to test.
Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The pointer leads into `answer` and is valid only as long as that lives; the readers copy the
// string at once.
const std::string* member(const Json& answer, const char* name)
{
    if (!answer.is_object())
        return nullptr;
    auto found = answer.find(name);
    if (found == answer.end() || !found->is_string())
        return nullptr;
    return found->get_ptr<const std::string*>();
}

bool isText(const Json& answer, std::string_view text) { return answer.is_string() && answer.get<std::string>() == text; }

// Drops the kind of script error: whether the page has gone or the script threw, the readers see
// none.
Task<std::optional<Json>> run(PageSignIn::Evaluator& evaluator, const std::string& script, Json arguments)
{
    auto evaluation = evaluator.evaluate(script, std::move(arguments));
    auto answer = co_await std::move(evaluation);
    if (!answer)
        co_return std::nullopt;
    co_return std::move(*answer);
}

Task<KeptSignIn> ask(std::optional<std::string> token, Url url, PageSignIn::Evaluator& evaluator)
{
    auto arguments = PageSignIn::arguments(url);
    arguments["token"] = optionalText(token);
    auto answer = co_await run(evaluator, PageSignIn::checkScript, std::move(arguments));
    co_return PageSignIn::readCheck(answer);
}

} // namespace

std::string KeptSignIn::describe() const
{
    if (is<Valid>())
        return "valid";
    if (is<None>())
        return "none";
    if (is<Refused>())
        return "refused";
    return "failed";
}

std::string_view describe(Keeping keeping)
{
    switch (keeping) {
    case Keeping::kept:
        return "kept";
    case Keeping::other:
        return "other";
    case Keeping::failed:
        break;
    }
    return "failed";
}

std::string Redemption::describe() const
{
    if (is<Kept>())
        return "kept";
    if (is<Refused>())
        return "refused";
    return "failed";
}

// Only status 200 means valid and only 401 means refused. A 503, a redirect (made an error by the
// fetch options), a timeout or a lost connection is "failed", so a server in trouble is not taken
// for one that rejects the token. The tested token is sent back because the app does not know the
// stored one.
const std::string PageSignIn::checkScript = lines({
    guard,
    R"(const kept = token ?? localStorage.getItem(key);)",
    R"(if (kept === null) return "none";)",
    R"(try {)",
    "\t" R"(const answer = await fetch(origin + path, {)",
    "\t\t" R"(headers: { authorization: "Bearer " + kept }, cache: "no-store", redirect: "error",)",
    "\t\t" R"(signal: AbortSignal.timeout(timeout),)",
    "\t" R"(});)",
    "\t" R"(if (answer.status === 200) return { valid: kept };)",
    "\t" R"(return answer.status === 401 ? { refused: kept } : "failed";)",
    R"(} catch {)",
    "\t" R"(return "failed";)",
    R"(})",
});

// Refusal is status 403 here, not 401 as in the check. The token is stored before it is answered,
// and a store that throws lands in the catch, so "kept" is never reported for a token that was not
// written.
const std::string PageSignIn::redeemScript = lines({
    guard,
    R"(try {)",
    "\t" R"(const answer = await fetch(origin + link, {)",
    "\t\t" R"(method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ token }),)",
    "\t\t" R"(cache: "no-store", redirect: "error", signal: AbortSignal.timeout(timeout),)",
    "\t" R"(});)",
    "\t" R"(if (answer.status === 403) return "refused";)",
    "\t" R"(if (answer.status !== 200) return "failed";)",
    "\t" R"(const signIn = (await answer.json())?.token;)",
    "\t" R"(if (typeof signIn !== "string" || signIn === "") return "failed";)",
    "\t" R"(localStorage.setItem(key, signIn);)",
    "\t" R"(return { kept: signIn };)",
    R"(} catch {)",
    "\t" R"(return "failed";)",
    R"(})",
});

// There is no await between comparing and writing, so no other script of this document can run in
// between. getItem gives null for a missing key, which equals a null `over`. Nothing is caught: a
// store that throws fails the run, and readKeeping() makes that `failed`.
const std::string PageSignIn::keepScript = lines({
    guard,
    R"(if (localStorage.getItem(key) !== over) return "other";)",
    R"(localStorage.setItem(key, token);)",
    R"(return "kept";)",
});

Json PageSignIn::arguments(const Url& url)
{
    auto origin = Origin::of(url);
    return Json {
        { "origin", origin ? origin->serialized() : std::string() },
        { "path", std::string(PageRoute::signInDocumentPath) },
        { "key", std::string(storageKey) },
        { "timeout", timeoutMilliseconds },
    };
}

// The script's own "failed" has no branch; it falls through to the end together with unknown texts
// and objects without a string member.
KeptSignIn PageSignIn::readCheck(const std::optional<Json>& answer)
{
    if (!answer)
        return KeptSignIn::failed();
    if (auto token = member(*answer, "valid"))
        return KeptSignIn::valid(*token);
    if (auto token = member(*answer, "refused"))
        return KeptSignIn::refused(*token);
    if (isText(*answer, "none"))
        return KeptSignIn::none();
    return KeptSignIn::failed();
}

Redemption PageSignIn::readRedemption(const std::optional<Json>& answer)
{
    if (!answer)
        return Redemption::failed();
    if (auto token = member(*answer, "kept"))
        return Redemption::kept(*token);
    if (isText(*answer, "refused"))
        return Redemption::refused();
    return Redemption::failed();
}

Keeping PageSignIn::readKeeping(const std::optional<Json>& answer)
{
    if (answer && isText(*answer, "kept"))
        return Keeping::kept;
    if (answer && isText(*answer, "other"))
        return Keeping::other;
    return Keeping::failed;
}

Task<KeptSignIn> PageSignIn::checkKept(Url url, Evaluator& evaluator)
{
    return ask(std::nullopt, std::move(url), evaluator);
}

Task<KeptSignIn> PageSignIn::check(std::string token, Url url, Evaluator& evaluator)
{
    return ask(std::move(token), std::move(url), evaluator);
}

Task<Redemption> PageSignIn::redeem(Url link, Url url, Evaluator& evaluator)
{
    auto arguments = PageSignIn::arguments(url);
    arguments["link"] = link.path();
    // "token" is the one-time token here, whereas in keep() it is the sign-in token to write.
    arguments["token"] = link.fragment().value_or(std::string());
    auto answer = co_await run(evaluator, redeemScript, std::move(arguments));
    co_return readRedemption(answer);
}

Task<Keeping> PageSignIn::keep(std::string token, std::optional<std::string> over, Url url, Evaluator& evaluator)
{
    auto arguments = PageSignIn::arguments(url);
    arguments["token"] = std::move(token);
    arguments["over"] = optionalText(over);
    auto answer = co_await run(evaluator, keepScript, std::move(arguments));
    co_return readKeeping(answer);
}

} // namespace vu
