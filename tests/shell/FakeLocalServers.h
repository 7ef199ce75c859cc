#pragma once
// Local servers that run nothing: no server answers when asked, copies and commands succeed at once, and
// every command is recorded as "<name> <command>" in `ran`. The collection must not outlive this object.

#include "vu/LocalVus.h"
#include "vu/VuSource.h"

#include <string>
#include <vector>

namespace vu {

// A source that lists nothing until the test publishes a listing.
class QuietSource final : public VuSource {
public:
    explicit QuietSource(bool local) : local_(local) { }
    std::string title() const override { return local_ ? "This Mac" : "Kestro"; }
    bool lists(const Vu::ID& id) const override { return local_ ? id.isLocal() : id.isKestro(); }
    Task<void> refresh() override
    {
        ++refreshes;
        co_return;
    }
    void publish(std::vector<Vu> vus) { setListing(VuListing::loaded(std::move(vus))); }
    int refreshes = 0;

private:
    bool local_;
};

struct FakeLocalServers {
    std::vector<std::string> ran;

    std::shared_ptr<LocalVus> make(std::shared_ptr<Defaults> defaults)
    {
        return LocalVus::make(std::move(defaults), [this](const std::string& name) {
            LocalVu::Services s;
            s.ask = [] { return silent(); };
            s.copy = [](std::filesystem::path) { return copy(); };
            s.environment = [] { return environment(); };
            s.run = [this, name](std::filesystem::path, std::vector<std::string> arguments,
                                 std::optional<LocalVu::Environment>, std::optional<std::filesystem::path>, Duration) {
                return run(this, name, arguments.back());
            };
            s.processEnvironment = [] { return LocalVu::Environment {}; };
            s.home = "/home/u";
            return LocalVu::make(name, CommandChannel("/nowhere/" + name), std::filesystem::path("/app/runtime"),
                                 std::chrono::seconds(60), s);
        });
    }

private:
    static Task<bool> silent() { co_return false; }
    static Task<RuntimeCopies::Result> copy()
    {
        co_return RuntimeCopy { "k", "/rt/k", RuntimeBuild { "c", std::chrono::sys_seconds {}, "n" } };
    }
    static Task<LocalVu::Environment> environment() { co_return LocalVu::Environment {}; }
    static Task<LocalVu::ChildResult> run(FakeLocalServers* self, std::string name, std::string command)
    {
        self->ran.push_back(name + " " + command);
        co_return ChildOutcome(ChildEnd::exited(0), "", "");
    }
};

} // namespace vu
