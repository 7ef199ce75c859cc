#pragma once
// Runs the vu-drem program as a short-lived child (`list --json`, say): decides which program to run and
// with which Node, builds its environment and working directory, and hands it to ChildProcess::run. A
// released app runs the runtime copy made from its payload; a development build may name a checkout of the
// program's source tree, run with a Node found on the login shell's PATH.

#include "base/AppIdentity.h"
#include "base/Cases.h"
#include "base/Clock.h"
#include "base/Task.h"
#include "runtime/ChildProcess.h"
#include "runtime/Runtime.h"
#include "runtime/RuntimeCopies.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vu {

// The Node tried after every PATH folder: where Homebrew puts it on Linux.
inline const std::filesystem::path homebrewNode = "/home/linuxbrew/.linuxbrew/bin/node";

// The checkout's entry script, relative to its root.
inline constexpr std::string_view vuDremCheckoutScript = "apps/drem/src/bin.ts";

class VuDremCommandError : public Cases<VuDremCommandError> {
public:
    struct NoCheckout {
        std::filesystem::path root;
        friend bool operator==(const NoCheckout&, const NoCheckout&) = default;
    };
    struct NoVuDrem {
        friend bool operator==(const NoVuDrem&, const NoVuDrem&) = default;
    };
    struct NoNode {
        friend bool operator==(const NoNode&, const NoNode&) = default;
    };
    using Case = std::variant<NoCheckout, NoVuDrem, NoNode>;

    // The checkout lacks its entry script.
    static VuDremCommandError noCheckout(std::filesystem::path root) { return VuDremCommandError(NoCheckout { std::move(root) }); }
    // There is no program to run.
    static VuDremCommandError noVuDrem() { return VuDremCommandError(NoVuDrem {}); }
    // No usable Node was found for a checkout.
    static VuDremCommandError noNode() { return VuDremCommandError(NoNode {}); }

    const Case& value() const { return case_; }

    // "noCheckout(file:///home/me/vu-drem)", "noVuDrem", "noNode".
    std::string describe() const;
    friend bool operator==(const VuDremCommandError&, const VuDremCommandError&) = default;

private:
    explicit VuDremCommandError(Case c) : case_(std::move(c)) { }
    Case case_;
};

// Why a run gave no outcome: the command's own error, the runtime copy's, or a child that did not start.
class VuDremCommandFailure : public Cases<VuDremCommandFailure> {
public:
    VuDremCommandFailure(VuDremCommandError error) : reason_(std::move(error)) { }
    VuDremCommandFailure(RuntimeCopyFailure error) : reason_(std::move(error)) { }
    VuDremCommandFailure(ChildStartError error) : reason_(error) { }

    const std::variant<VuDremCommandError, RuntimeCopyFailure, ChildStartError>& value() const { return reason_; }

    std::string describe() const;
    friend bool operator==(const VuDremCommandFailure&, const VuDremCommandFailure&) = default;

private:
    std::variant<VuDremCommandError, RuntimeCopyFailure, ChildStartError> reason_;
};

// `environment` with HOME set to the home folder's path, trailing "/" removed while more than one character
// remains ("/" stays "/"). Everything else passes unchanged.
ChildProcess::Environment vuDremEnvironment(ChildProcess::Environment environment, const std::filesystem::path& home);

class VuDremCommand {
public:
    using Environment = ChildProcess::Environment;
    // Gives the login environment, for checkouts.
    using EnvironmentFunction = std::function<Task<Environment>()>;

    // Where the program comes from.
    class Program : public Cases<Program> {
    public:
        struct Runtime {
            std::filesystem::path payload;
            std::shared_ptr<RuntimeCopies> copies;
            friend bool operator==(const Runtime&, const Runtime&) = default;
        };
        struct Checkout {
            std::filesystem::path root;
            friend bool operator==(const Checkout&, const Checkout&) = default;
        };
        struct None {
            friend bool operator==(const None&, const None&) = default;
        };

        // The program of the runtime copy made from this payload.
        static Program runtime(std::filesystem::path payload, std::shared_ptr<RuntimeCopies> copies)
        {
            return Program(Runtime { std::move(payload), std::move(copies) });
        }
        // The program in a development source tree.
        static Program checkout(std::filesystem::path root) { return Program(Checkout { std::move(root) }); }
        static Program none() { return Program(None {}); }

        const std::variant<Runtime, Checkout, None>& value() const { return case_; }

        friend bool operator==(const Program&, const Program&) = default;

    private:
        explicit Program(std::variant<Runtime, Checkout, None> c) : case_(std::move(c)) { }
        std::variant<Runtime, Checkout, None> case_;
    };

    // A Node found for a checkout, with the login environment it was found in.
    struct FoundNode {
        std::filesystem::path url;
        Environment environment;
        friend bool operator==(const FoundNode&, const FoundNode&) = default;
    };

    // Without an environment function, the login shell's environment is read (within 8 seconds).
    VuDremCommand(Program program, std::filesystem::path home, std::filesystem::path fallbackNode = homebrewNode,
                  EnvironmentFunction environment = {});
    VuDremCommand(const VuDremCommand&) = delete;
    VuDremCommand& operator=(const VuDremCommand&) = delete;

    // The app's command: the payload's copy when there is a payload, else the bundle's "VuCheckout" folder
    // (made absolute, dot and dot-dot resolved) when it is non-empty, else none.
    static std::shared_ptr<VuDremCommand> forApp(const std::optional<std::filesystem::path>& payload,
                                                 std::shared_ptr<RuntimeCopies> copies, const AppIdentity& bundle);

    // Runs the program with `arguments` (after its own leading ones) in the home folder, keeping standard
    // output, and answers how it ended; a non-zero exit or a time-out is an outcome for the caller to read.
    // May be called on any thread: it moves to the main thread itself, and the awaiting task goes on there.
    // The command must outlive the run.
    Task<std::expected<ChildOutcome, VuDremCommandFailure>> run(std::vector<std::string> arguments, Duration deadline);

    const Program& program() const { return program_; }
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& fallbackNode() const { return fallbackNode_; }
    // Set by the first run of a checkout that found a Node, and kept from then on.
    const std::optional<FoundNode>& node() const { return node_; }

    // Each PATH folder (relative ones taken from the current directory) followed by "node", then `fallback`.
    static std::vector<std::filesystem::path> nodeCandidates(const Environment& environment,
                                                             const std::filesystem::path& fallback);
    // The first candidate that is a regular file (links followed) the user may execute. Blocks on the disk.
    static std::optional<std::filesystem::path> node(const Environment& environment, const std::filesystem::path& fallback);

private:
    struct Resolved {
        std::filesystem::path executable;
        std::vector<std::string> leading;
        Environment environment;
    };

    Task<std::expected<Resolved, VuDremCommandFailure>> resolved();
    Task<std::expected<FoundNode, VuDremCommandError>> checkoutNode();

    Program program_;
    std::filesystem::path home_;
    std::filesystem::path fallbackNode_;
    EnvironmentFunction environment_;
    std::optional<FoundNode> node_;
};

} // namespace vu
