#pragma once
// What the chrome tests build menus and switchers from: sources whose listings a test publishes, the
// directory over them, and local servers whose starts and stops go nowhere.

#include "base/Defaults.h"
#include "support/TestSupport.h"
#include "vu/LocalVus.h"
#include "vu/VuDirectory.h"

#include <memory>
#include <string>
#include <vector>

namespace vu::test {

inline Vu local(std::string name, Vu::State state = Vu::State::running, bool showable = true)
{
    return Vu { Vu::ID::local(name), name, state, { Vu::Route::socket("/vus/" + name) }, std::nullopt, showable };
}

inline Vu cloud(std::string server, Vu::State state = Vu::State::running, bool shared = false)
{
    return Vu { Vu::ID::kestro("gw", "org", server), server + " in the cloud", state,
                { Vu::Route::kestro("gw", "org", server, "/vus/default") }, std::nullopt, true, shared };
}

// A source whose listing the test sets; its refreshes change nothing.
class PublishedSource final : public VuSource {
public:
    PublishedSource(std::string title, bool local) : title_(std::move(title)), local_(local) { }
    std::string title() const override { return title_; }
    bool lists(const Vu::ID& id) const override { return local_ ? id.isLocal() : id.isKestro(); }
    Task<void> refresh() override { co_return; }

    void publish(VuListing listing) { setListing(std::move(listing)); }
    void retitle(std::string title)
    {
        title_ = std::move(title);
        titleChanged();
    }

private:
    std::string title_;
    bool local_;
};

// Local servers that go through their machine with no process behind them: a start needs the app's
// payload (`payload`), and every step answers at once.
struct Servers {
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    bool payload = true;
    std::vector<std::string> ran; // "<name> <command>"

    ~Servers() { drainMainLoop(); }

    static Task<bool> answers() { co_return false; }
    static Task<RuntimeCopies::Result> copy()
    {
        co_return RuntimeCopy { "k", "/rt/k", RuntimeBuild { "c", std::chrono::sys_seconds {}, "n" } };
    }
    static Task<LocalVu::Environment> environment() { co_return LocalVu::Environment {}; }
    static Task<LocalVu::ChildResult> run(Servers* servers, std::string name, std::string command)
    {
        servers->ran.push_back(name + " " + command);
        co_return ChildOutcome(ChildEnd::exited(0), "", "");
    }

    std::shared_ptr<LocalVus> make()
    {
        return LocalVus::make(defaults, [this](const std::string& name) {
            LocalVu::Services s;
            s.ask = [] { return answers(); };
            s.copy = [](std::filesystem::path) { return copy(); };
            s.environment = [] { return environment(); };
            s.run = [this, name](std::filesystem::path, std::vector<std::string> arguments,
                                 std::optional<LocalVu::Environment>, std::optional<std::filesystem::path>, Duration) {
                return run(this, name, arguments.back());
            };
            s.processEnvironment = [] { return LocalVu::Environment {}; };
            s.home = "/home/u";
            std::optional<std::filesystem::path> p;
            if (payload)
                p = "/app/runtime";
            return LocalVu::make(name, CommandChannel("/nowhere/" + name), p, std::chrono::seconds(60), s);
        });
    }
};

// This machine's source first, then Kestro's, as the app has them.
struct Directory {
    Servers servers;
    std::shared_ptr<LocalVus> localVus = servers.make();
    std::shared_ptr<PublishedSource> mac = std::make_shared<PublishedSource>("This Mac", true);
    std::shared_ptr<PublishedSource> kestro = std::make_shared<PublishedSource>("Kestro", false);
    std::shared_ptr<VuDirectory> directory = VuDirectory::make({ mac, kestro }, localVus);
};

} // namespace vu::test
