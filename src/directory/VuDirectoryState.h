#pragma once
// When the directory refreshes which source. A plain value: `take(event)` changes it and answers the refreshes
// its owner must start; it keeps no timer and reads no clock. Before launch nothing is refreshed, and a source
// is never refreshed twice at once: requests that arrive while a source refreshes fold into one more refresh,
// run when the current one ends.
//
// Sources are named by their position in the directory's list, which is fixed when the machine is made.

#include "base/Cases.h"

#include <cstddef>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace vu {

class VuDirectoryMachine {
public:
    // The directory's progress since launch.
    class Phase : public Cases<Phase> {
    public:
        // Launched; the sources in `pending` have not yet finished their first refresh.
        struct Loading {
            std::set<std::size_t> pending;
            friend bool operator==(const Loading&, const Loading&) = default;
        };
        // Not launched yet; nothing is refreshed.
        struct Waiting { friend bool operator==(const Waiting&, const Waiting&) = default; };
        // Every source has finished at least one refresh since launch.
        struct Ready { friend bool operator==(const Ready&, const Ready&) = default; };
        using Value = std::variant<Loading, Waiting, Ready>;

        static Phase loading(std::set<std::size_t> pending) { return Phase(Loading { std::move(pending) }); }
        static Phase waiting() { return Phase(Waiting {}); }
        static Phase ready() { return Phase(Ready {}); }

        const Value& value() const { return value_; }

        // "loading(pending: {0, 1})", "waiting" or "ready".
        std::string describe() const;

        friend bool operator==(const Phase&, const Phase&) = default;

    private:
        explicit Phase(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    // One source's refresh.
    class Refresh : public Cases<Refresh> {
    public:
        // A refresh runs; `stale` means another request came meanwhile, so it runs once more when it ends.
        struct Refreshing {
            bool stale;
            friend bool operator==(const Refreshing&, const Refreshing&) = default;
        };
        struct Idle { friend bool operator==(const Idle&, const Idle&) = default; };
        using Value = std::variant<Refreshing, Idle>;

        static Refresh refreshing(bool stale) { return Refresh(Refreshing { stale }); }
        static Refresh idle() { return Refresh(Idle {}); }

        const Value& value() const { return value_; }

        // "refreshing(stale: true)" or "idle".
        std::string describe() const;

        friend bool operator==(const Refresh&, const Refresh&) = default;

    private:
        explicit Refresh(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    class Event : public Cases<Event> {
    public:
        // That source's refresh has returned.
        struct Ended {
            std::size_t source;
            friend bool operator==(const Ended&, const Ended&) = default;
        };
        // The app has finished launching.
        struct Launched { friend bool operator==(const Launched&, const Launched&) = default; };
        // The app became the active application.
        struct Activated { friend bool operator==(const Activated&, const Activated&) = default; };
        // A menu of the app began tracking.
        struct MenuOpened { friend bool operator==(const MenuOpened&, const MenuOpened&) = default; };
        // Someone asked for a refresh.
        struct RefreshAsked { friend bool operator==(const RefreshAsked&, const RefreshAsked&) = default; };
        // A server on this machine became started or stopped.
        struct LocalChanged { friend bool operator==(const LocalChanged&, const LocalChanged&) = default; };
        using Value = std::variant<Ended, Launched, Activated, MenuOpened, RefreshAsked, LocalChanged>;

        static Event ended(std::size_t source) { return Event(Ended { source }); }
        static Event launched() { return Event(Launched {}); }
        static Event activated() { return Event(Activated {}); }
        static Event menuOpened() { return Event(MenuOpened {}); }
        static Event refreshAsked() { return Event(RefreshAsked {}); }
        static Event localChanged() { return Event(LocalChanged {}); }

        const Value& value() const { return value_; }

        // "ended(source: 2)", or the case name.
        std::string describe() const;

        friend bool operator==(const Event&, const Event&) = default;

    private:
        explicit Event(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    class Effect : public Cases<Effect> {
    public:
        // Refresh the source at that position, then send ended(source) with the same position.
        struct Refresh {
            std::size_t source;
            friend bool operator==(const Refresh&, const Refresh&) = default;
        };
        using Value = std::variant<Refresh>;

        static Effect refresh(std::size_t source) { return Effect(Refresh { source }); }

        const Value& value() const { return value_; }

        // "refresh(source: 2)".
        std::string describe() const;

        friend bool operator==(const Effect&, const Effect&) = default;

    private:
        explicit Effect(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    // Waiting, with every one of `sources` idle.
    explicit VuDirectoryMachine(std::size_t sources) : sources_(sources, Refresh::idle()) {}

    const Phase& phase() const { return phase_; }
    const std::vector<Refresh>& sources() const { return sources_; }

    // Applies one event and returns the refreshes to start, by ascending source position.
    std::vector<Effect> take(const Event& event);

    // The phase, then each source in order: "loading(pending: {1}) [idle, refreshing(stale: false)]".
    std::string describe() const;

    friend bool operator==(const VuDirectoryMachine&, const VuDirectoryMachine&) = default;

private:
    std::vector<Effect> requestAll();
    std::vector<Effect> end(std::size_t source);

    Phase phase_ = Phase::waiting();
    std::vector<Refresh> sources_;
};

} // namespace vu
