#pragma once
// One file that the user drags out of a page: the desktop is promised a file of that name and type, and
// when the receiver (a file manager or another app) asks for it to be written into a folder, the page is
// asked for the file's download address and the file is fetched there through the app's HTTP session.
//
// A write ends exactly once: with the written file, or with one failure after which nothing of it is left
// at the destination. The name comes from the page, so it is taken only as one file name inside the folder;
// an existing file of that name is never replaced. The full download address is never logged.
// Main thread only; the body is written to disk on a worker.

#include "base/Cases.h"
#include "base/FileError.h"
#include "base/Task.h"
#include "base/Url.h"
#include "page/DraggedFile.h"
#include "platform/HttpSession.h"
#include "platform/WebDrag.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vu {

class FilePromise {
public:
    // Asks the page for the file's download address; none when it gives none (or its drag is gone).
    using AddressSource = std::function<Task<std::optional<Url>>()>;

    class Error : public Cases<Error> {
    public:
        // The file could not be had: no address, or an answer that is not the file.
        struct ReadUnknown { friend bool operator==(const ReadUnknown&, const ReadUnknown&) = default; };
        // The file could not be made at the destination.
        struct WriteUnknown { friend bool operator==(const WriteUnknown&, const WriteUnknown&) = default; };
        using Value = std::variant<ReadUnknown, WriteUnknown, HttpError, FileError>;

        static Error fileReadUnknown() { return Error(ReadUnknown {}); }
        static Error fileWriteUnknown() { return Error(WriteUnknown {}); }
        static Error http(HttpError error) { return Error(std::move(error)); }
        static Error file(FileError error) { return Error(std::move(error)); }

        const Value& value() const { return value_; }

        // e.g. "fileReadUnknown", "http(timedOut(Socket I/O timed out))", "file(ENOSPC, /tmp/x)"
        std::string describe() const;
        friend bool operator==(const Error&, const Error&) = default;

    private:
        explicit Error(Value value) : value_(std::move(value)) { }
        Value value_;
    };

    // The file written.
    using Result = std::expected<std::filesystem::path, Error>;

    // What the dragging item puts on the drag: the promise, and beside it the page's own drag data (the
    // first item carries it), which is written at once rather than promised.
    struct Provider {
        std::string fileType; // MIME type of the promised file
        std::vector<DragData> data;

        // The promised file's type, then the types of `data` in order.
        std::vector<std::string> writableTypes() const;
        // Whether `type` is only promised: true unless `data` has it.
        bool isPromised(std::string_view type) const;
        // The bytes of the first entry of `data` of that type; none for a promised type.
        const std::vector<std::uint8_t>* bytes(std::string_view type) const;

        friend bool operator==(const Provider&, const Provider&) = default;
    };

    FilePromise(DraggedFile file, AddressSource address);

    const DraggedFile& file() const { return file_; }
    // The name the receiver is told.
    const std::string& fileName() const { return file_.name; }

    Provider provider(std::vector<DragData> carrying) const;

    // The MIME type that the extension of `name` (the text after its last dot) stands for; the generic
    // "application/octet-stream" for an unknown or missing one.
    static std::string fileType(std::string_view name);

    // Writes the file into `folder` under its name. The awaiting task may outlive this promise.
    Task<Result> write(HttpSession& session, std::filesystem::path folder) const;

private:
    DraggedFile file_;
    AddressSource address_;
};

} // namespace vu
