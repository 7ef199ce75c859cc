#pragma once
// One download of the app's list: the delegate of one platform download. It chooses where the file goes
// (a free name in the list's folder), follows the bytes written and ends exactly once: finished, failed
// (no partial file is left) or stopped by the user (the file is removed). Main thread only.
//
// The full address of a download is never logged.

#include "base/Cases.h"
#include "base/Followers.h"
#include "platform/WebDownload.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vu {

class Downloads;

class Download final : public WebDownloadDelegate, public std::enable_shared_from_this<Download> {
public:
    class State : public Cases<State> {
    public:
        struct Starting { friend bool operator==(const Starting&, const Starting&) = default; };
        struct Running {
            std::int64_t received = 0;
            std::optional<std::int64_t> expected; // none while the platform gives no total
            friend bool operator==(const Running&, const Running&) = default;
        };
        struct Finished {
            std::int64_t size = 0;
            friend bool operator==(const Finished&, const Finished&) = default;
        };
        struct Failed { friend bool operator==(const Failed&, const Failed&) = default; };
        struct Stopped { friend bool operator==(const Stopped&, const Stopped&) = default; };
        using Value = std::variant<Starting, Running, Finished, Failed, Stopped>;

        static State starting() { return State(Starting {}); }
        static State running(std::int64_t received, std::optional<std::int64_t> expected)
        {
            return State(Running { received, expected });
        }
        static State finished(std::int64_t size) { return State(Finished { size }); }
        static State failed() { return State(Failed {}); }
        static State stopped() { return State(Stopped {}); }

        const Value& value() const { return value_; }

        // e.g. "running(received: 10, expected: none)"
        std::string describe() const;
        friend bool operator==(const State&, const State&) = default;

    private:
        explicit State(Value value) : value_(std::move(value)) { }
        Value value_;
    };

    // Makes the item and makes it the delegate of `download`. Use make(); the constructor is public only
    // for std::make_shared.
    static std::shared_ptr<Download> make(std::shared_ptr<WebDownload> download, std::weak_ptr<Downloads> list);
    Download(std::shared_ptr<WebDownload> download, std::weak_ptr<Downloads> list);

    // The chosen destination; none until one was chosen.
    const std::optional<std::filesystem::path>& file() const { return file_; }
    // The destination's file name, as the list shows it; empty until one was chosen.
    std::string name() const { return file_ ? file_->filename().string() : std::string(); }
    const State& state() const { return state_; }
    // Starting or running: not ended yet.
    bool isRunning() const { return state_.is<State::Starting>() || state_.is<State::Running>(); }
    const std::shared_ptr<WebDownload>& download() const { return download_; }

    // Ends a download that has not ended as stopped, cancels it and removes what it wrote.
    void stop();

    // Told whenever `file` or `state` really changes.
    Followers<> changed;

    // WebDownloadDelegate
    Task<std::optional<std::filesystem::path>> decideDestination(DownloadResponse response,
                                                                 std::string suggestedFilename) override;
    void progressed(std::int64_t received, std::optional<std::int64_t> expected) override;
    void finished() override;
    void failed(DownloadError error) override;

private:
    static Task<std::optional<std::filesystem::path>> decide(std::weak_ptr<Download> self, std::string suggested);
    std::optional<std::filesystem::path> choose(const std::string& suggested);
    void setFile(std::optional<std::filesystem::path> file);
    void setState(State state);
    // The single way out of starting and running.
    void ended(State state);

    std::optional<std::filesystem::path> file_;
    State state_ = State::starting();
    std::shared_ptr<WebDownload> download_;
    std::weak_ptr<Downloads> list_;
};

} // namespace vu
