#pragma once
// What the page model hands the window about a drag of files out of the page: the page offered files, it
// answered one of the file drag's address requests, or it started over or went away.

#include "base/Cases.h"
#include "page/DraggedFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vu {

class FileDragChange : public Cases<FileDragChange> {
public:
    struct Offered {
        std::vector<DraggedFile> files;
        friend bool operator==(const Offered&, const Offered&) = default;
    };
    struct Answered {
        std::int64_t ask;
        std::optional<std::string> url;
        friend bool operator==(const Answered&, const Answered&) = default;
    };
    struct Reset {
        friend bool operator==(const Reset&, const Reset&) = default;
    };
    using Value = std::variant<Offered, Answered, Reset>;

    static FileDragChange offered(std::vector<DraggedFile> files)
    {
        return FileDragChange(Offered { std::move(files) });
    }
    static FileDragChange answered(std::int64_t ask, std::optional<std::string> url)
    {
        return FileDragChange(Answered { ask, std::move(url) });
    }
    static FileDragChange reset() { return FileDragChange(Reset {}); }

    const Value& value() const { return value_; }

    friend bool operator==(const FileDragChange&, const FileDragChange&) = default;

private:
    explicit FileDragChange(Value value) : value_(std::move(value)) { }
    Value value_;
};

} // namespace vu
