#pragma once
// The Kestro account as the app reaches it: commands that a local server holding the account (normally the
// default one) answers over its command channel. The app never speaks to Kestro itself and holds no
// credentials. Every server id, gateway and address that an answer names is checked here before anything
// else sees it; answers the app does not take fail with CommandChannelError::unexpected.

#include "base/Cases.h"
#include "base/Json.h"
#include "base/Task.h"
#include "base/Url.h"
#include "runtime/CommandChannel.h"
#include "runtime/CommandChannelError.h"
#include "runtime/Vu.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vu {

// What the account calls a local server ("kestro-status").
struct KestroStatus {
    std::optional<std::string> server; // a Kestro server id (isKestroServerID)
    std::optional<std::string> name;   // never empty

    std::string describe() const;
    friend bool operator==(const KestroStatus&, const KestroStatus&) = default;
};

// Whether an account is signed in ("kestro-status" or "kestro-logout").
class KestroAccountState : public Cases<KestroAccountState> {
public:
    struct SignedIn {
        std::string organization; // never empty
        friend bool operator==(const SignedIn&, const SignedIn&) = default;
    };
    struct SignedOut {
        friend bool operator==(const SignedOut&, const SignedOut&) = default;
    };

    static KestroAccountState signedIn(std::string organization)
    {
        return KestroAccountState(SignedIn { std::move(organization) });
    }
    static KestroAccountState signedOut() { return KestroAccountState(SignedOut {}); }


    std::string describe() const; // e.g. "signedIn(organization: o1)"

    std::variant<SignedIn, SignedOut> value;
    friend bool operator==(const KestroAccountState&, const KestroAccountState&) = default;
private:
    explicit KestroAccountState(std::variant<SignedIn, SignedOut> value) : value(std::move(value)) {}
};

// The account a server listing belongs to.
struct KestroAccount {
    std::string gateway;          // passed isKestroGateway
    std::string organization;     // the organization's id, never empty
    std::string organizationName; // may be empty

    friend bool operator==(const KestroAccount&, const KestroAccount&) = default;
};

// The account's servers ("kestro-vus").
class KestroVus : public Cases<KestroVus> {
public:
    // Whether a listed server is the account's own or shared with it by another organization.
    class Whose : public Cases<Whose> {
    public:
        struct Shared {
            std::string organization; // the sharing organization's id, never empty
            std::string organizationName;
            friend bool operator==(const Shared&, const Shared&) = default;
        };
        struct Own {
            friend bool operator==(const Own&, const Own&) = default;
        };

        static Whose shared(std::string organization, std::string organizationName)
        {
            return Whose(Shared { std::move(organization), std::move(organizationName) });
        }
        static Whose own() { return Whose(Own {}); }


        // The organization the server belongs to: the sharing one, or `own` (the account's).
        const std::string& organization(const std::string& own) const;

        std::variant<Shared, Own> value;
        friend bool operator==(const Whose&, const Whose&) = default;
    private:
        explicit Whose(std::variant<Shared, Own> value) : value(std::move(value)) {}
    };

    struct Listed {
        std::string server;              // passed isKestroServerID
        std::optional<std::string> name; // never empty
        Vu::State state = Vu::State::unknown;
        bool hostBridge = false; // the server's page offers the host bridge
        Whose whose = Whose::own();

        friend bool operator==(const Listed&, const Listed&) = default;
    };

    // The account is signed in; these are its servers, in the answer's order.
    struct Vus {
        KestroAccount account;
        std::vector<Listed> listed;
        friend bool operator==(const Vus&, const Vus&) = default;
    };
    struct SignedOut {
        friend bool operator==(const SignedOut&, const SignedOut&) = default;
    };
    // The local server has Kestro switched off.
    struct NotEnabled {
        friend bool operator==(const NotEnabled&, const NotEnabled&) = default;
    };

    static KestroVus vus(KestroAccount account, std::vector<Listed> listed)
    {
        return KestroVus(Vus { std::move(account), std::move(listed) });
    }
    static KestroVus signedOut() { return KestroVus(SignedOut {}); }
    static KestroVus notEnabled() { return KestroVus(NotEnabled {}); }


    std::string describe() const; // e.g. "vus(2 of https://gw/ o1)", "signedOut"

    std::variant<Vus, SignedOut, NotEnabled> value;
    friend bool operator==(const KestroVus&, const KestroVus&) = default;
private:
    explicit KestroVus(std::variant<Vus, SignedOut, NotEnabled> value) : value(std::move(value)) {}
};

// The answer to a request to open one server ("kestro-open"). The grant is a secret: never log it.
class KestroGrant : public Cases<KestroGrant> {
public:
    struct Grant {
        Url url; // passed isKestroAddress
        friend bool operator==(const Grant&, const Grant&) = default;
    };
    struct SignedOut {
        friend bool operator==(const SignedOut&, const SignedOut&) = default;
    };
    struct NotEnabled {
        friend bool operator==(const NotEnabled&, const NotEnabled&) = default;
    };
    struct NotFound {
        friend bool operator==(const NotFound&, const NotFound&) = default;
    };

    static KestroGrant grant(Url url) { return KestroGrant(Grant { std::move(url) }); }
    static KestroGrant signedOut() { return KestroGrant(SignedOut {}); }
    static KestroGrant notEnabled() { return KestroGrant(NotEnabled {}); }
    static KestroGrant notFound() { return KestroGrant(NotFound {}); }


    std::string describe() const; // the case name only: "grant", "notFound", …

    std::variant<Grant, SignedOut, NotEnabled, NotFound> value;
    friend bool operator==(const KestroGrant&, const KestroGrant&) = default;
private:
    explicit KestroGrant(std::variant<Grant, SignedOut, NotEnabled, NotFound> value) : value(std::move(value)) {}
};

// A handle from which a browser sign-in to the account is started, through the channel of the local server
// that holds the account. Equal (and hashed) by that channel.
struct KestroSignIn {
    // The local server offered no browser sign-in the app can take.
    enum class Refusal { noBrowserWay };

    // Why start() gave no address: the channel failed, or the answer was refused.
    class Error : public Cases<Error> {
    public:
        static Error channel(CommandChannelError error) { return Error(std::move(error)); }
        static Error refused(Refusal refusal) { return Error(refusal); }


        std::string describe() const; // "noBrowserWay", or the channel error's description

        std::variant<CommandChannelError, Refusal> value;
        friend bool operator==(const Error&, const Error&) = default;
    private:
        explicit Error(std::variant<CommandChannelError, Refusal> value) : value(std::move(value)) {}
    };

    CommandChannel channel;

    // Asks for the address to open in the user's browser. The address signs the user in: never log it.
    Task<std::expected<Url, Error>> start() const;

    friend bool operator==(const KestroSignIn&, const KestroSignIn&) = default;
};

// The commands. Each is one request and one answer on the channel; failures of the channel itself pass
// through unchanged. They keep no state between calls.
Task<CommandChannel::Result<KestroStatus>> kestroStatus(CommandChannel channel);
// `command` is "kestro-status" (read the account) or "kestro-logout" (sign out); both answer alike.
Task<CommandChannel::Result<KestroAccountState>> kestroAccount(CommandChannel channel, std::string command);
Task<std::expected<Url, KestroSignIn::Error>> kestroLogin(CommandChannel channel);
Task<CommandChannel::Result<KestroVus>> kestroVus(CommandChannel channel);
// "organization" is sent only when given.
Task<CommandChannel::Result<KestroGrant>> kestroOpen(CommandChannel channel, std::string server, std::string path,
                                                     std::optional<std::string> organization);

// The lower-case text form of a UUID: 8-4-4-4-12 digits 0-9 and a-f.
bool isKestroServerID(std::string_view text);
// An "http" or "https" address with a host; no other condition.
bool isKestroGateway(std::string_view text);
// An address the app may open for the account: a host, no user or password, an origin, and "https" — or
// "http" on exactly "127.0.0.1" or "localhost".
bool isKestroAddress(const Url& url);

// The answer rules, apart from the exchange, so that each can be checked without a server: each takes the
// whole answer line of its command.
struct KestroCommands {
    static CommandChannel::Result<KestroStatus> readStatus(std::string_view answer);
    static CommandChannel::Result<KestroAccountState> readAccount(std::string_view command, std::string_view answer);
    static std::expected<Url, KestroSignIn::Error> readLogin(std::string_view answer);
    static CommandChannel::Result<KestroVus> readVus(std::string_view answer);
    static CommandChannel::Result<KestroGrant> readOpen(std::string_view answer);

    static CommandChannel::Args loginArgs();
    static CommandChannel::Args openArgs(const std::string& server, const std::string& path,
                                         const std::optional<std::string>& organization);
};

} // namespace vu

template<>
struct std::hash<vu::KestroSignIn> {
    std::size_t operator()(const vu::KestroSignIn& s) const noexcept { return std::hash<vu::CommandChannel>()(s.channel); }
};
