#pragma once
// How a window reaches its server's page: where the page lives now, how its viewer signs in, how long to
// wait between attempts, what keeps access fresh, and which navigations mean that the server was lost. A
// server on this machine is reached through its command channel (LocalConnection); a Kestro server through
// the account's connection.

#include "base/Cases.h"
#include "base/Clock.h"
#include "base/Task.h"
#include "base/Url.h"
#include "runtime/CommandChannel.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vu {

// How long a window waits before it tries again to reach its server.
class VuWait : public Cases<VuWait> {
public:
    // Wait `interval` before every attempt.
    struct Fixed {
        Duration interval;
        friend bool operator==(const Fixed&, const Fixed&) = default;
    };
    // Wait `first` before the first attempt; each later wait doubles, up to `longest`.
    struct Backoff {
        Duration first;
        Duration longest;
        friend bool operator==(const Backoff&, const Backoff&) = default;
    };

    static VuWait fixed(Duration interval) { return VuWait(Fixed { interval }); }
    static VuWait backoff(Duration first, Duration longest) { return VuWait(Backoff { first, longest }); }

    const std::variant<Fixed, Backoff>& value() const { return value_; }

    std::string describe() const; // e.g. "fixed(1s)", "backoff(first: 5s, longest: 60s)"

    friend bool operator==(const VuWait&, const VuWait&) = default;

private:
    explicit VuWait(std::variant<Fixed, Backoff> value) : value_(value) { }
    std::variant<Fixed, Backoff> value_;
};

// A navigation of the page meant that the server was lost; `route` (a path beginning with "/") is where the
// user was, when the navigation tells it, so the window can return there.
struct VuLoss {
    std::optional<std::string> route;
    friend bool operator==(const VuLoss&, const VuLoss&) = default;
};

namespace detail {
template<class T>
inline constexpr bool isExpected = false;
template<class T, class E>
inline constexpr bool isExpected<std::expected<T, E>> = true;

template<class E>
std::string describeError(const E& error)
{
    if constexpr (requires { error.describe(); })
        return error.describe();
    else
        return describe(error);
}
} // namespace detail

// Why a connection gave no origin or sign-in link: the error of whatever failed beneath it (the command
// channel, the Kestro account, the view cookie), kept as it is. Callers decide by the fact of failure and log
// describe(); as<E>() looks at a particular error. Equal when both hold equal errors of the same type.
class VuConnectionError {
public:
    // A result is no error of its own; saying so also spares clang a constraint that std::expected's
    // converting constructors would make depend on itself.
    template<class E>
        requires(!std::is_same_v<std::remove_cvref_t<E>, VuConnectionError> && !detail::isExpected<std::remove_cvref_t<E>>)
    VuConnectionError(E error) : held_(std::make_shared<const Held<std::remove_cvref_t<E>>>(std::move(error)))
    {
    }

    template<class E>
    const E* as() const
    {
        auto held = dynamic_cast<const Held<E>*>(held_.get());
        return held ? &held->error : nullptr;
    }

    std::string describe() const { return held_->describe(); }

    friend bool operator==(const VuConnectionError& a, const VuConnectionError& b) { return a.held_->equals(*b.held_); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual std::string describe() const = 0;
        virtual bool equals(const Base& other) const = 0;
    };
    template<class E>
    struct Held final : Base {
        explicit Held(E e) : error(std::move(e)) { }
        std::string describe() const override { return detail::describeError(error); }
        bool equals(const Base& other) const override
        {
            auto same = dynamic_cast<const Held*>(&other);
            return same && same->error == error;
        }
        E error;
    };
    std::shared_ptr<const Base> held_;
};

// The contract of a connection. Used on the main thread; await its tasks while the connection lives.
class VuConnection {
public:
    template<class T>
    using Result = std::expected<T, VuConnectionError>;

    virtual ~VuConnection() = default;

    virtual VuWait waiting() const = 0;
    // The origin (scheme, host, port) at which the server's page is loaded now.
    virtual Task<Result<Url>> origin() = 0;
    // The link that signs the page's viewer in; `address` is on the origin that origin() answered. The link
    // is a secret: never log it.
    virtual Task<Result<Url>> signInLink(Url address) = 0;
    // Keeps access to the server fresh while the page is shown, until cancelled; returns at once when there
    // is nothing to keep fresh.
    virtual Task<void> keepUp() = 0;
    // Whether a navigation of the page to `url`, while the page's origin is `origin`, means the server was
    // lost.
    virtual std::optional<VuLoss> loss(const Url& url, const Url& origin) const = 0;
};

// A server on this machine, through its command channel: its status names the origin, its owner link signs
// the viewer in, and there is nothing to keep fresh and no way to be lost by navigating.
class LocalConnection final : public VuConnection {
public:
    explicit LocalConnection(CommandChannel channel) : channel_(std::move(channel)) { }

    const CommandChannel& channel() const { return channel_; }

    VuWait waiting() const override { return VuWait::fixed(std::chrono::seconds(1)); }
    Task<Result<Url>> origin() override;
    // The owner link, checked to point at the server of `address` (its port must match).
    Task<Result<Url>> signInLink(Url address) override;
    Task<void> keepUp() override;
    std::optional<VuLoss> loss(const Url&, const Url&) const override { return std::nullopt; }

private:
    CommandChannel channel_;
};

} // namespace vu
