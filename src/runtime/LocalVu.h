#pragma once
// One Vu server on this machine as the app sees it: a named server started and stopped through the vu-drem
// program. Owns the server's LocalVuMachine, feeds it events, carries out the effects it asks for off the main
// thread and feeds each outcome back as exactly one event. Main thread only.

#include "base/Clock.h"
#include "base/Followers.h"
#include "base/Latch.h"
#include "base/Task.h"
#include "runtime/ChildProcess.h"
#include "runtime/CommandChannel.h"
#include "runtime/LocalVuState.h"
#include "runtime/RuntimeCopies.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu {

class LocalVu : public std::enable_shared_from_this<LocalVu> {
public:
    using Environment = LocalVuEnvironment;
    using ChildResult = std::expected<ChildOutcome, ChildStartError>;

    // The work a server's effects are made of. forServer() gives the real ones; tests put in fakes.
    struct Services {
        // Whether a server answers on the channel with its origin.
        std::function<Task<bool>()> ask;
        // The runtime copy of a payload (the app's RuntimeCopies).
        std::function<Task<RuntimeCopies::Result>(std::filesystem::path payload)> copy;
        // After a start from the copy failed: the copy made again when it no longer matched its manifest.
        std::function<Task<RuntimeCopies::Renewal>(std::filesystem::path payload)> renew;
        // The login environment for a start.
        std::function<Task<Environment>()> environment;
        // Runs a program with standard output discarded (ChildProcess::run).
        std::function<Task<ChildResult>(std::filesystem::path program, std::vector<std::string> arguments,
                                        std::optional<Environment> environment,
                                        std::optional<std::filesystem::path> directory, Duration deadline)>
            run;
        // The app's own environment, for a stop.
        std::function<Environment()> processEnvironment;
        std::filesystem::path home;

        // The real services for a server on `channel`, with the app's copies; the environment is the login
        // shell's, read within 8 seconds for every copy.
        static Services forServer(CommandChannel channel, std::shared_ptr<RuntimeCopies> copies, Clock& clock);
    };

    static constexpr Duration nodeCheckDeadline = std::chrono::seconds(30);
    static constexpr Duration stopDeadline = std::chrono::seconds(30);
    static constexpr Duration loginEnvironmentLimit = std::chrono::seconds(8);

    static std::shared_ptr<LocalVu> make(std::string name, std::filesystem::path dataDirectory,
                                         std::optional<std::filesystem::path> payload,
                                         std::shared_ptr<RuntimeCopies> copies, Duration startDeadline,
                                         Clock& clock = Clock::continuous());
    static std::shared_ptr<LocalVu> make(std::string name, CommandChannel channel,
                                         std::optional<std::filesystem::path> payload, Duration startDeadline,
                                         Services services);

    const std::string& name() const { return name_; }
    const CommandChannel& channel() const { return channel_; }
    const LocalVuState& state() const { return machine_.state(); }
    // Whether there is a payload to start a server from.
    bool canStart() const { return machine_.payload().has_value(); }

    void startAsked() { apply(LocalVuMachine::Event::startAsked()); }
    void stopAsked() { apply(LocalVuMachine::Event::stopAsked()); }
    void leftOff() { apply(LocalVuMachine::Event::leftOff()); }

    // Asks for a stop; when a stop command is under way then, waits until it has ended and its outcome has
    // been applied: stopped, or failed with notStopped when the server may still be running. Never cancels it.
    Task<void> stop();

    // Followers are told the new state on every change, never at registration.
    Uuid follow(std::function<void(const LocalVuState&)> handler);
    void unfollow(const Uuid& token);

    // The arguments of a vu-drem command: the script path, "--vu" and the name unless it is "default", then
    // the command word.
    static std::vector<std::string> arguments(const RuntimeCopy& copy, const std::string& name,
                                              const std::string& command);
    // The log file named after the last "; see " in an error line, when that is an absolute path.
    static std::optional<std::filesystem::path> logNamed(std::string_view line);

    LocalVu(std::string name, CommandChannel channel, std::optional<std::filesystem::path> payload,
            Duration startDeadline, Services services);

private:
    struct StopOperation {
        Latch<std::monostate> ended;
    };

    void apply(const LocalVuMachine::Event& event);
    void run(const LocalVuMachine::Effect& effect);

    // Each operation holds its server until it has applied its event.
    static Task<void> ask(std::shared_ptr<LocalVu> self);
    static Task<void> copyEffect(std::shared_ptr<LocalVu> self, std::filesystem::path payload);
    static Task<void> warmEffect(std::shared_ptr<LocalVu> self, RuntimeCopy copy);
    static Task<void> startEffect(std::shared_ptr<LocalVu> self, RuntimeCopy copy, Environment environment);
    // Once per start request, after a step from the committed copy failed: a fresh copy when the old one no
    // longer matched its manifest, so the step can be tried once more; none otherwise.
    static Task<std::optional<RuntimeCopy>> renewed(std::shared_ptr<LocalVu> self);
    static Task<void> stopEffect(std::shared_ptr<LocalVu> self, std::filesystem::path payload,
                                 std::shared_ptr<StopOperation> operation);
    // None when the stop command ended well; otherwise why the server may still be running.
    static Task<std::optional<LocalVuFailure>> runStop(std::shared_ptr<LocalVu> self, std::filesystem::path payload);

    std::string name_;
    LocalVuMachine machine_;
    CommandChannel channel_;
    Duration startDeadline_;
    Services services_;
    std::shared_ptr<StopOperation> stopping_;
    bool renewalTried_ = false; // for the start request under way
    Followers<> followers_;
};

} // namespace vu
