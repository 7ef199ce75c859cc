#pragma once
// The app's client for a running local server's command socket. Every call is one exchange on a fresh
// connection (LocalSocket) carrying one JSON request line and one answer line; the channel keeps no state and
// never retries — callers decide when to ask again. The reading of answers is kept apart from the exchange
// (the static read... functions) so that every answer rule can be checked without a server.

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Task.h"
#include "base/Url.h"
#include "runtime/CommandChannelError.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vu {

// How a named command's "value" is read as T. By default T's own `static std::optional<T> decode(const Json&)`
// decides (and so which members inside it are required); specialise for types that have none.
template<class T>
struct CommandAnswer {
    static std::optional<T> read(const Json& value) { return T::decode(value); }
};

// A text answer: the value must be a JSON string.
template<>
struct CommandAnswer<std::string> {
    static std::optional<std::string> read(const Json& value);
};

class CommandChannel {
public:
    using Args = std::map<std::string, std::string>;
    template<class T>
    using Result = std::expected<T, CommandChannelError>;

    // The time limit of one whole exchange.
    static constexpr Duration timeout = std::chrono::seconds(5);

    explicit CommandChannel(std::filesystem::path dataDirectory) : dataDirectory_(std::move(dataDirectory)) { }

    const std::filesystem::path& dataDirectory() const { return dataDirectory_; }

    // The server's web origin, "http://127.0.0.1:<port>", or `starting`. Any failure of the exchange itself
    // (cancellation included) reads as unexpected("no JSON object"): a caller only learns there is no origin.
    Task<Result<Url>> origin() const { return originOf(dataDirectory_); }

    // The link that signs the server's page in as its owner, checked to point at the server of `origin`.
    Task<Result<Url>> ownerLink(Url origin) const { return ownerLinkOf(dataDirectory_, std::move(origin)); }

    // A named command answered with a value of T. Failures of the exchange pass on unchanged.
    template<class T>
    Task<Result<T>> run(std::string name, std::optional<Args> args = std::nullopt) const
    {
        return runIn<T>(dataDirectory_, std::move(name), std::move(args));
    }

    // The request lines, each with its line feed.
    static std::string statusRequest();
    static std::string commandRequest(std::string_view name, const std::optional<Args>& args);

    // The answer rules: the status answer (or the failed exchange) as an origin; a named command's answer
    // line as T; an owner-link text checked against the origin it must belong to.
    static Result<Url> readStatus(const Result<std::string>& answer);
    template<class T>
    static Result<T> readAnswer(std::string_view name, std::string_view answer);
    static Result<Url> readOwnerLink(std::string_view text, const Url& origin);

    friend bool operator==(const CommandChannel& a, const CommandChannel& b)
    {
        return a.dataDirectory_ == b.dataDirectory_;
    }

private:
    // The first reading of every named command's answer, by its "kind": the parsed answer object when the
    // kind is "answer", the error that any other answer makes.
    static Result<Json> answered(std::string_view name, std::string_view answer);

    static Task<Result<std::string>> exchange(std::filesystem::path in, std::string request);
    static Task<Result<Url>> originOf(std::filesystem::path in);
    static Task<Result<Url>> ownerLinkOf(std::filesystem::path in, Url origin);

    template<class T>
    static Task<Result<T>> runIn(std::filesystem::path in, std::string name, std::optional<Args> args)
    {
        auto answer = co_await exchange(std::move(in), commandRequest(name, args));
        if (!answer)
            co_return std::unexpected(answer.error());
        co_return readAnswer<T>(name, *answer);
    }

    std::filesystem::path dataDirectory_;
};

template<class T>
CommandChannel::Result<T> CommandChannel::readAnswer(std::string_view name, std::string_view answer)
{
    auto object = answered(name, answer);
    if (!object)
        return std::unexpected(object.error());
    if (auto member = object->find("value"); member != object->end())
        if (auto decoded = CommandAnswer<T>::read(*member))
            return std::move(*decoded);
    return std::unexpected(CommandChannelError::unexpected(std::string(name) + " answered no value the app reads"));
}

} // namespace vu

template<>
struct std::hash<vu::CommandChannel> {
    std::size_t operator()(const vu::CommandChannel& c) const noexcept
    {
        return std::filesystem::hash_value(c.dataDirectory());
    }
};
