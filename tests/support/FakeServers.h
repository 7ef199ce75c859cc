#pragma once
// Servers for tests of what lists and drives them: a source whose listing the test publishes, and local
// servers that go through their machine with no process behind them.

#include "base/Defaults.h"
#include "base/Latch.h"
#include "support/TestSupport.h"
#include "runtime/LocalVus.h"
#include "directory/VuSource.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vu::test {

// A source whose listing the test sets; its refreshes are counted and change nothing.
class PublishedSource final : public VuSource {
public:
    PublishedSource(std::string title, bool local) : title_(std::move(title)), local_(local) { }
    // This machine's source or Kestro's, by their usual titles.
    explicit PublishedSource(bool local) : PublishedSource(local ? "This Computer" : "Kestro", local) { }

    std::string title() const override { return title_; }
    bool lists(const Vu::ID& id) const override { return local_ ? id.is<Vu::ID::Local>() : id.is<Vu::ID::Kestro>(); }
    Task<void> refresh() override
    {
        ++refreshes;
        co_return;
    }

    void publish(VuListing listing) { setListing(std::move(listing)); }
    void publish(std::vector<Vu> vus) { setListing(VuListing::loaded(std::move(vus))); }
    void retitle(std::string title)
    {
        title_ = std::move(title);
        titleChanged();
    }

    int refreshes = 0;

private:
    std::string title_;
    bool local_;
};

// Local servers whose every step answers at once: the servers in `answering` are found running when asked,
// a start needs the app's payload (`payload`), `fails` picks the commands that exit 1, and a start waits for
// `startGate` when one is set. Every command is recorded as "<name> <command>" in `ran`, every server made in
// `made`. The collection must not outlive this object.
struct FakeLocalServers {
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::set<std::string> answering;
    bool payload = true;
    std::function<bool(const std::string& name, const std::string& command)> fails;
    std::shared_ptr<Latch<std::monostate>> startGate;
    std::vector<std::string> ran;
    std::vector<std::string> made;

    // Operations still queued must not outlive the fakes they call; a start still held is let go.
    ~FakeLocalServers()
    {
        if (startGate && !startGate->isSet())
            startGate->set({});
        drainMainLoop();
    }

    std::shared_ptr<LocalVus> make() { return make(defaults); }
    std::shared_ptr<LocalVus> make(std::shared_ptr<Defaults> settings)
    {
        return LocalVus::make(std::move(settings), [this](const std::string& name) {
            made.push_back(name);
            LocalVu::Services s;
            s.ask = [this, name] { return answers(this, name); };
            s.copy = [](std::filesystem::path) { return copy(); };
            s.environment = [] { return environment(); };
            s.run = [this, name](std::filesystem::path, std::vector<std::string> arguments,
                                 std::optional<LocalVu::Environment>, std::optional<std::filesystem::path>, Duration) {
                return run(this, name, arguments.back());
            };
            s.processEnvironment = [] { return LocalVu::Environment {}; };
            s.home = "/home/u";
            std::optional<std::filesystem::path> runtime;
            if (payload)
                runtime = "/app/runtime";
            return LocalVu::make(name, CommandChannel("/nowhere/" + name), runtime, std::chrono::seconds(60), s);
        });
    }

private:
    static Task<bool> answers(FakeLocalServers* self, std::string name) { co_return self->answering.count(name) > 0; }
    static Task<RuntimeCopies::Result> copy()
    {
        co_return RuntimeCopy { "k", "/rt/k", RuntimeBuild { "c", std::chrono::sys_seconds {}, "n" } };
    }
    static Task<LocalVu::Environment> environment() { co_return LocalVu::Environment {}; }
    static Task<LocalVu::ChildResult> run(FakeLocalServers* self, std::string name, std::string command)
    {
        self->ran.push_back(name + " " + command);
        if (auto gate = self->startGate; gate && command == "start")
            co_await gate->value();
        const bool failed = self->fails && self->fails(name, command);
        co_return ChildOutcome(ChildEnd::exited(failed ? 1 : 0), "", "");
    }
};

} // namespace vu::test
