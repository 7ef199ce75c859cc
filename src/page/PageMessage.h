#pragma once
// The messages a server page posts to the app on the bridge (protocol version 1), and the one reader that
// turns a posted JSON body into a valid message, a report of why a message of a known kind is malformed, or
// nothing at all for a body that is not of this protocol.

#include "base/Cases.h"
#include "base/Json.h"
#include "page/Appearance.h"
#include "page/DraggedFile.h"
#include "page/Geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace vu {

class PageReading;

class PageMessage : public Cases<PageMessage> {
public:
    // The page announces itself with its appearance preference.
    struct Hello {
        Appearance appearance;
        friend bool operator==(const Hello&, const Hello&) = default;
    };
    // The page is ready; `sequence` names the host hello or values message it answers.
    struct Ready {
        std::int64_t sequence;
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    // The page's appearance preference changed.
    struct AppearanceChange {
        Appearance appearance;
        friend bool operator==(const AppearanceChange&, const AppearanceChange&) = default;
    };
    // The answer to the host's pointer query with the same `ask`: the frame of the page control under the
    // point, or none.
    struct Pointer {
        std::int64_t sequence;
        std::int64_t ask;
        std::optional<Rect> control;
        friend bool operator==(const Pointer&, const Pointer&) = default;
    };
    struct SignedOut {
        std::int64_t sequence;
        friend bool operator==(const SignedOut&, const SignedOut&) = default;
    };
    // The page offers these files (1 to 100, in the page's order) for a drag out of the window.
    struct Drag {
        std::vector<DraggedFile> files;
        friend bool operator==(const Drag&, const Drag&) = default;
    };
    // The answer to the host's download request with the same `ask`: the address of the file's contents.
    struct Download {
        std::int64_t ask;
        std::optional<std::string> url;
        friend bool operator==(const Download&, const Download&) = default;
    };
    // A page speaking another protocol version said hello.
    struct ForeignHello { friend bool operator==(const ForeignHello&, const ForeignHello&) = default; };
    struct Bye { friend bool operator==(const Bye&, const Bye&) = default; };
    // The page moved within its own history; what it sent is checked, then dropped.
    struct Route { friend bool operator==(const Route&, const Route&) = default; };

    using Value = std::variant<Hello, Ready, AppearanceChange, Pointer, SignedOut, Drag, Download, ForeignHello,
                               Bye, Route>;
    enum class Kind { hello, ready, appearance, pointer, signedOut, drag, download, foreignHello, bye, route };

    static PageMessage hello(Appearance appearance) { return PageMessage(Hello { appearance }); }
    static PageMessage ready(std::int64_t sequence) { return PageMessage(Ready { sequence }); }
    static PageMessage appearance(Appearance appearance) { return PageMessage(AppearanceChange { appearance }); }
    static PageMessage pointer(std::int64_t sequence, std::int64_t ask, std::optional<Rect> control)
    {
        return PageMessage(Pointer { sequence, ask, control });
    }
    static PageMessage signedOut(std::int64_t sequence) { return PageMessage(SignedOut { sequence }); }
    static PageMessage drag(std::vector<DraggedFile> files) { return PageMessage(Drag { std::move(files) }); }
    static PageMessage download(std::int64_t ask, std::optional<std::string> url)
    {
        return PageMessage(Download { ask, std::move(url) });
    }
    static PageMessage foreignHello() { return PageMessage(ForeignHello {}); }
    static PageMessage bye() { return PageMessage(Bye {}); }
    static PageMessage route() { return PageMessage(Route {}); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }

    // The case and its payload, e.g. `pointer(sequence: 2, ask: 5, control: none)`. For logs and tests; the
    // page's download address is never logged, so it reads as present or none.
    std::string describe() const;

    // Reads a body the page posted (any JSON value). Never fails: every problem is a report or an ignore.
    static PageReading read(const Json& body);

    // A name the app can give a file on disk: 1 to 255 Unicode scalars, neither "." nor "..", with no "/", no
    // backslash and no control character (NUL included).
    static bool isFileName(const std::string& name);

    // The exact member set of each page message kind, by kind text.
    static const std::map<std::string, std::set<std::string>, std::less<>>& fields();

    friend bool operator==(const PageMessage&, const PageMessage&) = default;

private:
    explicit PageMessage(Value value) : value_(std::move(value)) { }
    Value value_;
};

// The outcome of reading one posted body.
class PageReading : public Cases<PageReading> {
public:
    struct Message {
        PageMessage message;
        friend bool operator==(const Message&, const Message&) = default;
    };
    // The body names a known kind and version 1 but is malformed; the text says why.
    struct Report {
        std::string text;
        friend bool operator==(const Report&, const Report&) = default;
    };
    // Not a message of this protocol.
    struct Ignore { friend bool operator==(const Ignore&, const Ignore&) = default; };
    using Value = std::variant<Message, Report, Ignore>;

    static PageReading message(PageMessage message) { return PageReading(Message { std::move(message) }); }
    static PageReading report(std::string text) { return PageReading(Report { std::move(text) }); }
    static PageReading ignore() { return PageReading(Ignore {}); }

    const PageMessage* asMessage() const;
    const std::string* asReport() const;
    const Value& value() const { return value_; }

    // `message(...)`, `report("...")` or `ignore`.
    std::string describe() const;

    friend bool operator==(const PageReading&, const PageReading&) = default;

private:
    explicit PageReading(Value value) : value_(std::move(value)) { }
    Value value_;
};

} // namespace vu
