#pragma once
// A server window as the app keeps it: which window (an id it keeps for its whole life, across relaunches)
// and which server it shows. The value is what windows are opened with and what is stored to restore them,
// so its encoded form is a persisted format: {"window":"<UUID, upper case>","vu":{"local":{"name":…}}} or
// {…,"vu":{"kestro":{"gateway":…,"organization":…,"server":…}}}, written in exactly that key order.

#include "base/Json.h"
#include "base/Uuid.h"
#include "runtime/Vu.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vu {

struct VuWindow {
    // Why a stored value could not be read, in a JSON decoder's terms. A value that fails yields nothing:
    // no field is ever defaulted.
    struct DecodingError {
        enum class Kind { dataCorrupted, typeMismatch, keyNotFound };
        Kind kind;
        std::vector<std::string> codingPath; // keys from the outermost object to the value at fault
        std::string description;

        static DecodingError of(const Vu::ID::DecodingError& error);
        // e.g. "keyNotFound(path: window, No value for the key "window".)"
        std::string describe() const;
        friend bool operator==(const DecodingError&, const DecodingError&) = default;
    };

    struct Value {
        Uuid window; // made once for a new window, never changed
        Vu::ID vu;   // replaced when the window switches servers or follows its server to a new identity

        // A value for a new window: a fresh random window id.
        explicit Value(Vu::ID vu);
        Value(Uuid window, Vu::ID vu);

        // The persisted form, keys in the order "window", "vu".
        std::string encoded() const;
        // Reads the persisted form. Keys other than "window" and "vu" are ignored; an identity with no
        // case key or with both fails with "Invalid number of keys found, expected one.".
        static std::expected<Value, DecodingError> decode(std::string_view text);
        // The same reading of an already parsed value; `codingPath` locates it in a larger document.
        static std::expected<Value, DecodingError> fromJson(const Json& json,
                                                            std::vector<std::string> codingPath = {});

        // e.g. "Value(window: 0F…, vu: local(name: default))"
        std::string describe() const;

        friend bool operator==(const Value&, const Value&) = default;
    };
};

} // namespace vu

// The window id, then the identity (its case number, then its strings in declared order).
template<>
struct std::hash<vu::VuWindow::Value> {
    std::size_t operator()(const vu::VuWindow::Value& value) const noexcept;
};
