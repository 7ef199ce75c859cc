#pragma once
// The messages the app sends to a server page on the bridge (protocol version 1). `json()` is the text the
// page's dispatch script receives as the detail of a "vu-host" event; the order and coalescing of sends is
// the outbox's.

#include "base/Cases.h"
#include "base/Json.h"
#include "page/Geometry.h"
#include "page/SafeAreas.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vu {

class HostMessage : public Cases<HostMessage> {
public:
    struct Hello {
        std::int64_t sequence;
        SafeAreas values;
        friend bool operator==(const Hello&, const Hello&) = default;
    };
    struct Values {
        std::int64_t sequence;
        SafeAreas values;
        friend bool operator==(const Values&, const Values&) = default;
    };
    // Which page control lies under `at` over the title-bar area; none when the pointer left it.
    struct Pointer {
        std::int64_t ask;
        std::optional<Point> at;
        friend bool operator==(const Pointer&, const Pointer&) = default;
    };
    // Asks for the contents of one file the page offered for a drag.
    struct Download {
        std::int64_t ask;
        std::string file;
        friend bool operator==(const Download&, const Download&) = default;
    };
    // A drag position over the web view; none when the drag left it.
    struct Over {
        std::optional<Point> at;
        friend bool operator==(const Over&, const Over&) = default;
    };
    struct Drop {
        Point at;
        friend bool operator==(const Drop&, const Drop&) = default;
    };
    // Sends the page to one of its own routes.
    struct Navigate {
        std::string key;
        friend bool operator==(const Navigate&, const Navigate&) = default;
    };
    using Value = std::variant<Hello, Values, Pointer, Download, Over, Drop, Navigate>;
    enum class Kind { hello, values, pointer, download, over, drop, navigate };

    // The member names of app messages.
    struct Keys {
        static constexpr std::string_view kind = "kind";
        static constexpr std::string_view version = "version";
        static constexpr std::string_view sequence = "sequence";
        static constexpr std::string_view values = "values";
        static constexpr std::string_view capabilities = "capabilities";
        static constexpr std::string_view ask = "ask";
        static constexpr std::string_view at = "at";
        static constexpr std::string_view x = "x";
        static constexpr std::string_view y = "y";
        static constexpr std::string_view file = "file";
        static constexpr std::string_view key = "key";
        static constexpr std::string_view entry = "entry";
    };

    // What the app offers the page, sent with every hello.
    static constexpr std::array<std::string_view, 4> capabilities = { "pointer", "signIn", "fileDrag", "route" };

    static constexpr int version = 1;

    static HostMessage hello(std::int64_t sequence, SafeAreas values)
    {
        return HostMessage(Hello { sequence, std::move(values) });
    }
    static HostMessage values(std::int64_t sequence, SafeAreas values)
    {
        return HostMessage(Values { sequence, std::move(values) });
    }
    static HostMessage pointer(std::int64_t ask, std::optional<Point> at) { return HostMessage(Pointer { ask, at }); }
    static HostMessage download(std::int64_t ask, std::string file)
    {
        return HostMessage(Download { ask, std::move(file) });
    }
    static HostMessage over(std::optional<Point> at) { return HostMessage(Over { at }); }
    static HostMessage drop(Point at) { return HostMessage(Drop { at }); }
    static HostMessage navigate(std::string key) { return HostMessage(Navigate { std::move(key) }); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }

    // Writes the message's members into `object` (made an object): "version": 1, "kind" with the case name,
    // and the case's own members.
    void encode(Json& object) const;

    // The message as compact JSON text (UTF-8); safe areas in the form of SafeAreas::wire().
    std::string json() const;

    // The case name and its small payload, e.g. `pointer(ask: 3, at: none)`; never the safe areas' details.
    std::string describe() const;

    friend bool operator==(const HostMessage&, const HostMessage&) = default;

private:
    explicit HostMessage(Value value) : value_(std::move(value)) { }
    Value value_;
};

} // namespace vu
