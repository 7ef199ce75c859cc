#pragma once
// The directory source of the Vu servers on this machine. Each refresh runs `vu-drem list --json`, keeps the
// entries that name a valid server in its own data directory, puts "default" first, asks every running
// server which Kestro server the account knows it as, and publishes the result. The Kestro server ids
// outlive the app in the user defaults ("kestroServers"), so a server that cannot be asked still joins its
// Kestro listing; the Kestro names are kept in memory only. Main thread only.

#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Task.h"
#include "runtime/ChildProcess.h"
#include "runtime/CommandChannel.h"
#include "directory/KestroCommands.h"
#include "runtime/Vu.h"
#include "runtime/VuDremCommand.h"
#include "directory/VuSource.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vu {

class ThisMacSource final : public VuSource {
public:
    // One server taken from the list answer.
    struct Listed {
        std::string name; // passed Vu::isVuName
        Vu::State state;
        std::filesystem::path dataDirectory; // as listed; its canonical form is the name's own data directory

        std::string describe() const;
        friend bool operator==(const Listed&, const Listed&) = default;
    };

    // Why a list run gave no usable answer.
    class ListFailure {
    public:
        // The program did not exit with status 0.
        struct Ended {
            ChildEnd end;
            std::optional<std::string> line; // the run's last error line
            friend bool operator==(const Ended&, const Ended&) = default;
        };
        // The answer's format version is not 1.
        struct Version {
            std::int64_t v;
            friend bool operator==(const Version&, const Version&) = default;
        };
        // The output is not JSON of the expected shape.
        struct BadAnswer {
            friend bool operator==(const BadAnswer&, const BadAnswer&) = default;
        };

        static ListFailure ended(ChildEnd end, std::optional<std::string> line)
        {
            return ListFailure(Ended { end, std::move(line) });
        }
        static ListFailure version(std::int64_t v) { return ListFailure(Version { v }); }
        static ListFailure badAnswer() { return ListFailure(BadAnswer {}); }

        const std::variant<Ended, Version, BadAnswer>& value() const { return value_; }

        // "ended(exited(1), line: no runtime)", "ended(timedOut, line: none)", "version(2)", "badAnswer".
        std::string describe() const;
        friend bool operator==(const ListFailure&, const ListFailure&) = default;

    private:
        explicit ListFailure(std::variant<Ended, Version, BadAnswer> value) : value_(std::move(value)) { }
        std::variant<Ended, Version, BadAnswer> value_;
    };

    // Runs vu-drem with these arguments within the deadline; VuDremCommand::run unless a test puts in a fake.
    using ListRun = std::function<Task<std::expected<ChildOutcome, VuDremCommandFailure>>(
        std::vector<std::string> arguments, Duration deadline)>;
    // Asks one running server for its Kestro status; kestroStatus() on the channel unless a test puts in a fake.
    using StatusQuestion = std::function<Task<CommandChannel::Result<KestroStatus>>(CommandChannel channel)>;

    // The user-defaults key of the map from a server's canonical data directory to its Kestro server id.
    static constexpr const char* kestroServersKey = "kestroServers";

    // The app's source: `drem` runs the list, `home` places the "default" server's data directory, and every
    // list run may take `deadline` (the app gives 10 seconds).
    ThisMacSource(std::shared_ptr<VuDremCommand> drem, std::filesystem::path home, std::shared_ptr<Defaults> defaults,
                  Duration deadline);
    ThisMacSource(ListRun run, std::filesystem::path home, std::shared_ptr<Defaults> defaults, Duration deadline,
                  StatusQuestion status = {});

    // The localised "This Computer".
    std::string title() const override;
    // Every local identity, whatever is listed at the moment.
    bool lists(const Vu::ID& id) const override { return id.is<Vu::ID::Local>(); }
    // One list run; the old listing stays until the new one replaces it. The source must outlive it (the
    // directory holds its sources while they refresh).
    Task<void> refresh() override;

    // Canonical data directory → the Kestro name its server last answered; rebuilt by every good refresh.
    const std::map<std::string, std::string>& kestroNames() const { return kestroNames_; }
    const std::filesystem::path& home() const { return home_; }
    Duration deadline() const { return deadline_; }

    // The answer rules, apart from the run. Decodes the list answer and keeps the entries that name a valid
    // server with an absolute data directory, logging each one left out.
    static std::expected<std::vector<Listed>, ListFailure> read(std::string_view output);
    // The servers of a list: "default" first (in its own data directory under `home`, in its listed state or
    // unknown), then each other name once, the first entry winning.
    static std::vector<Vu> vus(const std::vector<Listed>& listed, const std::filesystem::path& home);
    // The state a list answer's state word stands for; unknown for any word outside the table.
    static Vu::State state(std::string_view word);
    // The canonical data directory of a server whose first route is a socket route; else none.
    static std::optional<std::filesystem::path> dataDirectory(const Vu& vu);

private:
    static Task<std::expected<ChildOutcome, VuDremCommandFailure>> runDrem(std::shared_ptr<VuDremCommand> drem,
                                                                           std::vector<std::string> arguments,
                                                                           Duration deadline);
    // Sets the failed listing after a failed run: the servers shown so far stay, or "default" alone.
    void failed(const std::string& why);
    // Asks the running servers in parallel, then updates "kestroServers" and the Kestro names.
    Task<void> askKestro(std::vector<Vu> vus);
    // Puts the stored Kestro server ids and the known Kestro names on the servers.
    std::vector<Vu> withKestro(std::vector<Vu> vus) const;
    std::map<std::string, std::string> storedKestroServers() const;

    ListRun run_;
    StatusQuestion status_;
    std::filesystem::path home_;
    std::shared_ptr<Defaults> defaults_;
    Duration deadline_;
    std::map<std::string, std::string> kestroNames_;
};

} // namespace vu
