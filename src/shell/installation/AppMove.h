#pragma once
// When the app starts from a read-only image (typically the one it was downloaded as), AppMove offers to move
// it into the applications folder, moves it, arranges for the moved copy to start once this process has quit
// and for the image to be ejected, and quits. When the move is not needed, declined or fails, it tells the
// launch to carry on from where the app is. Windows follow `phase` to show a cover while the move runs, and
// Quit is refused while isMoving().
//
// One per process, made by the app delegate, which calls atLaunch() once. Main thread only.

#include "base/Cases.h"
#include "base/Followers.h"
#include "base/Task.h"
#include "platform/AppAlerts.h"
#include "shell/installation/AppLocation.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vu {

class AppMove : public std::enable_shared_from_this<AppMove> {
public:
    class Failure : public Cases<Failure> {
    public:
        // Finding the folder or moving failed; the reason is the error's sentence.
        struct Move {
            std::string reason;
            friend bool operator==(const Move&, const Move&) = default;
        };
        // The move succeeded but the relaunch could not be arranged.
        struct Relaunch { friend bool operator==(const Relaunch&, const Relaunch&) = default; };
        using Value = std::variant<Move, Relaunch>;

        static Failure move(std::string reason) { return Failure(Move { std::move(reason) }); }
        static Failure relaunch() { return Failure(Relaunch {}); }

        const Value& value() const { return value_; }

        // The failure alert's texts.
        std::string title() const;
        std::string detail() const;
        std::string describe() const; // "move(reason: …)" or "relaunch"

        friend bool operator==(const Failure&, const Failure&) = default;

    private:
        explicit Failure(Value value) : value_(std::move(value)) { }
        Value value_;
    };

    class Stay {
    public:
        struct Failed {
            Failure failure;
            friend bool operator==(const Failed&, const Failed&) = default;
        };
        // Not on a read-only place.
        struct NotNeeded { friend bool operator==(const NotNeeded&, const NotNeeded&) = default; };
        // The user chose not to move.
        struct Declined { friend bool operator==(const Declined&, const Declined&) = default; };
        using Value = std::variant<Failed, NotNeeded, Declined>;

        static Stay failed(Failure failure) { return Stay(Failed { std::move(failure) }); }
        static Stay notNeeded() { return Stay(NotNeeded {}); }
        static Stay declined() { return Stay(Declined {}); }

        const Failure* asFailed() const;
        const Value& value() const { return value_; }
        std::string describe() const;

        friend bool operator==(const Stay&, const Stay&) = default;

    private:
        explicit Stay(Value value) : value_(std::move(value)) { }
        Value value_;
    };

    class Phase {
    public:
        struct Staying {
            Stay stay;
            friend bool operator==(const Staying&, const Staying&) = default;
        };
        struct Idle { friend bool operator==(const Idle&, const Idle&) = default; };
        // The user accepted; the folder lookup and the copy run.
        struct Moving { friend bool operator==(const Moving&, const Moving&) = default; };
        // The copy is in place; the relaunch is being arranged.
        struct Relaunching { friend bool operator==(const Relaunching&, const Relaunching&) = default; };
        using Value = std::variant<Staying, Idle, Moving, Relaunching>;

        static Phase staying(Stay stay) { return Phase(Staying { std::move(stay) }); }
        static Phase idle() { return Phase(Idle {}); }
        static Phase moving() { return Phase(Moving {}); }
        static Phase relaunching() { return Phase(Relaunching {}); }

        bool isMoving() const
        {
            return std::holds_alternative<Moving>(value_) || std::holds_alternative<Relaunching>(value_);
        }
        const Value& value() const { return value_; }
        std::string describe() const;

        friend bool operator==(const Phase&, const Phase&) = default;

    private:
        explicit Phase(Value value) : value_(std::move(value)) { }
        Value value_;
    };

    struct Actions {
        // Asks the user; the answer (true: move) comes later, on the main thread.
        std::function<void(std::function<void(bool)> answered)> offer;
        // Tells the user; `dismissed` is called once the alert has gone.
        std::function<void(const Failure&, std::function<void()> dismissed)> tellFailed;
        // Arranges for the moved app to start after this process quits, ejecting the image if any.
        std::function<std::expected<void, ChildStartError>(const std::filesystem::path& moved,
                                                           const std::optional<DiskImage>& image)>
            relaunch;
        std::function<void()> quit;

        // The app's: the offer and failure as app alerts, Relaunch::arrange after this pid within 60 seconds,
        // and the given quit. `alerts` must outlive the actions.
        static Actions app(AppAlerts& alerts, std::function<void()> quit);
    };

    // The applications folder to move into: /opt when writable, else ~/Applications.
    using Folder = std::function<std::expected<std::filesystem::path, FileError>()>;
    static Folder appFolder();
    // How the texts name the folder appFolder() gives: "/opt" or "~/Applications".
    static std::string appFolderWords();

    static constexpr Duration relaunchLimit = std::chrono::seconds(60);

    static std::shared_ptr<AppMove> make(Actions actions, Folder folder, AppLocation::Operations operations);

    const Phase& phase() const { return phase_.get(); }
    bool isMoving() const { return phase_.get().isMoving(); }
    Uuid followPhase(std::function<void(const Phase&)> handler) { return phase_.follow(std::move(handler)); }
    void unfollowPhase(const Uuid& token) { phase_.unfollow(token); }

    // Decides and, if the user accepts, moves. `then` is called exactly once when the app stays where it is
    // (before atLaunch returns when no move is needed), never when the move and relaunch succeed.
    void atLaunch(std::filesystem::path app, bool readOnly, std::function<void(const Stay&)> then);
    // Calls `then` once no offer waits for the user's answer: at once when none is on screen, else right
    // after the answer has been acted on. The launch opens its first windows only then, since the offer
    // comes before them.
    void afterOffer(std::function<void()> then);

    AppMove(Actions actions, Folder folder, AppLocation::Operations operations);

private:
    void stay(Stay stay, const std::function<void(const Stay&)>& then);
    void fail(Failure failure, std::function<void(const Stay&)> then);
    static Task<void> run(std::weak_ptr<AppMove> weak, std::filesystem::path app,
                          std::function<void(const Stay&)> then);

    Observable<Phase> phase_ { Phase::idle() };
    bool offering_ = false;
    std::vector<std::function<void()>> afterOffer_;
    Actions actions_;
    Folder folder_;
    AppLocation::Operations operations_;
    TaskHandle moving_;
};

} // namespace vu
