#pragma once
// The four scripts with which the app checks, redeems and writes a server page's sign-in token from outside.
// They run inside the page itself, on the server's sign-in document, so that the page's own origin, cookies
// and storage are the ones used. No state: each operation builds its arguments, runs one fixed script through
// an evaluator and reads the answer into a small result. None fails outward; anything unexpected is `failed`.
// Tokens and links are secrets: describe() names the case only, and nothing here logs.

#include "base/Cases.h"
#include "base/Json.h"
#include "base/Task.h"
#include "base/Url.h"
#include "platform/WebPage.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vu {

// What the check of a token found.
class KeptSignIn : public Cases<KeptSignIn> {
public:
    struct Valid {
        std::string token;
        friend bool operator==(const Valid&, const Valid&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Refused {
        std::string token;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct Failed {
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Case = std::variant<Valid, None, Refused, Failed>;

    // The server accepts the token.
    static KeptSignIn valid(std::string token) { return KeptSignIn(Valid { std::move(token) }); }
    // No token is stored.
    static KeptSignIn none() { return KeptSignIn(None {}); }
    // The server refuses the token.
    static KeptSignIn refused(std::string token) { return KeptSignIn(Refused { std::move(token) }); }
    static KeptSignIn failed() { return KeptSignIn(Failed {}); }

    const Case& value() const { return value_; }

    std::string describe() const; // the case name only: "valid", "none", "refused", "failed"

    friend bool operator==(const KeptSignIn&, const KeptSignIn&) = default;

private:
    explicit KeptSignIn(Case value) : value_(std::move(value)) { }
    Case value_;
};

// What writing a token found: `kept` written; `other` another value was stored and nothing was written.
enum class Keeping { kept, other, failed };
std::string_view describe(Keeping keeping);

// What redeeming a sign-in link gave: the new token, now stored in the page, or the server's refusal.
class Redemption : public Cases<Redemption> {
public:
    struct Kept {
        std::string token;
        friend bool operator==(const Kept&, const Kept&) = default;
    };
    struct Refused {
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct Failed {
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Case = std::variant<Kept, Refused, Failed>;

    static Redemption kept(std::string token) { return Redemption(Kept { std::move(token) }); }
    static Redemption refused() { return Redemption(Refused {}); }
    static Redemption failed() { return Redemption(Failed {}); }

    const Case& value() const { return value_; }

    std::string describe() const; // the case name only: "kept", "refused", "failed"

    friend bool operator==(const Redemption&, const Redemption&) = default;

private:
    explicit Redemption(Case value) : value_(std::move(value)) { }
    Case value_;
};

struct PageSignIn {
    // Where the scripts run: the web page, or a window that forwards to its page.
    class Evaluator {
    public:
        virtual ~Evaluator() = default;
        // Runs `script` as the body of an async JavaScript function in the page's main frame, each member of
        // `arguments` (a JSON object) a parameter of that name, and answers its completion value: a string,
        // an object, or null for none.
        virtual Task<std::expected<Json, ScriptError>> evaluate(std::string script, Json arguments) = 0;
    };

    // The local-storage key of the token, on the sign-in document (PageRoute::signInDocumentPath).
    static constexpr std::string_view storageKey = "vu.sign-in";
    // The network limit of the scripts' requests, in milliseconds.
    static constexpr int timeoutMilliseconds = 5000;

    // The function bodies, as the page runs them.
    static const std::string checkScript;
    static const std::string redeemScript;
    static const std::string keepScript;

    // The arguments every script takes: "origin" (the serialized origin of `url`, or "" when it has none),
    // "path", "key" and "timeout".
    static Json arguments(const Url& url);

    // The operations keep `evaluator` by reference: it must outlive their tasks.

    // The stored token, checked against the server at `url`'s origin.
    static Task<KeptSignIn> checkKept(Url url, Evaluator& evaluator);
    // A given token (one kept by another window), checked the same way.
    static Task<KeptSignIn> check(std::string token, Url url, Evaluator& evaluator);
    // Posts the link's fragment as a one-time token to the link's path on the page's own origin and stores
    // the token the server gives back. Only the link's path and fragment are used.
    static Task<Redemption> redeem(Url link, Url url, Evaluator& evaluator);
    // Writes `token` only while the stored value is still `over` (none: only while nothing is stored).
    static Task<Keeping> keep(std::string token, std::optional<std::string> over, Url url, Evaluator& evaluator);

    // The answer rules, apart from running the scripts; none is a failed run.
    static KeptSignIn readCheck(const std::optional<Json>& answer);
    static Redemption readRedemption(const std::optional<Json>& answer);
    static Keeping readKeeping(const std::optional<Json>& answer);
};

} // namespace vu
