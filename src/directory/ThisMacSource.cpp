/*
 * Lists the servers of this machine by running the list command, reading its JSON on a worker and
 * building the servers with the default one first. The running servers are then asked for their
 * Kestro status, and the ids and names they gave are laid over the list before it is shown. Ids
 * are kept in the defaults and names in this object, both keyed by the data directory that
 * dataDirectory() returns. askKestro() writes that state and withKestro() reads it, so they must
 * run in that order.
 */
#include "directory/ThisMacSource.h"

#include "base/Combinators.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Tr.h"
#include "base/Worker.h"
#include "directory/VuDataStore.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <set>

namespace fs = std::filesystem;

namespace vu {

namespace {

// A member of a list entry: absent or null is none; any other type than a string spoils the whole answer.
std::expected<std::optional<std::string>, ThisMacSource::ListFailure> optionalString(const Json& entry,
                                                                                     const char* key)
{
    auto member = entry.find(key);
    if (member == entry.end() || member->is_null())
        return std::nullopt;
    if (!member->is_string())
        return std::unexpected(ThisMacSource::ListFailure::badAnswer());
    return member->get<std::string>();
}

// One list entry with its member types checked and nothing more. read() gathers all entries in
// this form before it judges any, so a mistyped member late in the list fails the whole answer
// before an earlier entry is logged as left out.
struct Entry {
    std::optional<std::string> name;
    std::optional<std::string> state;
    std::optional<std::string> dataDir;
};

} // namespace

std::string ThisMacSource::Listed::describe() const
{
    // The free function needs its qualification: inside this member the plain name would find the
    // member itself.
    return fmt::format("Listed(name: {}, state: {}, dataDirectory: {})", name, vu::describe(state),
                       dataDirectory.string());
}

std::string ThisMacSource::ListFailure::describe() const
{
    // std::visit compiles only if each alternative has an overload here, so a new kind of failure
    // cannot be forgotten. A version failure for 2 reads "version(2)".
    struct Describe {
        std::string operator()(const Ended& e) const
        {
            return fmt::format("ended({}, line: {})", e.end.describe(), e.line.value_or("none"));
        }
        std::string operator()(const Version& v) const { return fmt::format("version({})", v.v); }
        std::string operator()(const BadAnswer&) const { return "badAnswer"; }
    };
    return std::visit(Describe {}, value_);
}

ThisMacSource::ThisMacSource(std::shared_ptr<VuDremCommand> drem, fs::path home, std::shared_ptr<Defaults> defaults,
                             Duration deadline)
    : ThisMacSource(
          [drem = std::move(drem)](std::vector<std::string> arguments, Duration limit) {
              // The lambda is no coroutine itself. It passes its own share of the command to
              // runDrem(), whose parameters live in the task's frame, so a run does not depend on
              // this closure staying alive.
              return runDrem(drem, std::move(arguments), limit);
          },
          std::move(home), std::move(defaults), deadline)
{
}

ThisMacSource::ThisMacSource(ListRun run, fs::path home, std::shared_ptr<Defaults> defaults, Duration deadline,
                             StatusQuestion status)
    : run_(std::move(run))
    , status_(std::move(status))
    , home_(std::move(home))
    , defaults_(std::move(defaults))
    , deadline_(deadline)
{
    if (!status_)
        status_ = [](CommandChannel channel) { return kestroStatus(std::move(channel)); };
}

std::string ThisMacSource::title() const { return tr("This Computer"); }

Task<std::expected<ChildOutcome, VuDremCommandFailure>> ThisMacSource::runDrem(std::shared_ptr<VuDremCommand> drem,
                                                                               std::vector<std::string> arguments,
                                                                               Duration deadline)
{
    // The frame holds the command for the whole run, as the command requires.
    co_return co_await drem->run(std::move(arguments), deadline);
}

Task<void> ThisMacSource::refresh()
{
    std::vector<std::string> arguments { "list", "--json" };
    auto outcome = co_await run_(std::move(arguments), deadline_);
    // Three things can fail in turn: getting an outcome at all, the command ending well, and its
    // output being readable. Each goes through failed(), which keeps servers on screen.
    if (!outcome) {
        failed(outcome.error().describe());
        co_return;
    }
    if (!outcome->end.succeeded()) {
        failed(ListFailure::ended(outcome->end, outcome->lastErrorLine).describe());
        co_return;
    }

    // The job owns the output because read() takes only a view of it. The entries it returns hold
    // their own strings, so nothing points into the text once the job is gone.
    auto job = [output = std::move(outcome->output)] { return read(output); };
    auto listed = co_await onWorker(std::move(job));
    if (!listed) {
        failed(listed.error().describe());
        co_return;
    }

    // askKestro() works on a copy of the servers and returns nothing; its results reach the list
    // through the state that withKestro() reads on the next line.
    auto servers = vus(*listed, home_);
    co_await askKestro(servers);
    setListing(VuListing::loaded(withKestro(std::move(servers))));
    // Counts the entries taken from the list, not the servers shown: an empty list logs 0 although
    // the default server is still there.
    log::info(LogCategory::vus, "This Mac: {} Vus listed", listed->size());
}

void ThisMacSource::failed(const std::string& why)
{
    log::error(LogCategory::vus, "This Mac: vu-drem list failed: {}", why);
    // The servers shown so far stay on screen, with their last states, beside the failure.
    auto servers = listing().vus();
    // With nothing shown yet, the section still offers the default server, in the unknown state
    // and with any stored id.
    if (servers.empty())
        servers = withKestro(vus({}, home_));
    setListing(VuListing::failed(why, std::move(servers)));
}

// A malformed answer fails as a whole, while a well-formed entry that cannot be used is left out
// and the rest are kept.
std::expected<std::vector<ThisMacSource::Listed>, ThisMacSource::ListFailure> ThisMacSource::read(
    std::string_view output)
{
    // The version is read on its own first, so that a later format fails as its version, not as its shape.
    auto json = parseJson(output);
    if (!json || !json->is_object())
        return std::unexpected(ListFailure::badAnswer());
    auto v = json->find("v");
    if (v == json->end() || !v->is_number_integer())
        return std::unexpected(ListFailure::badAnswer());
    // A larger number would wrap in the conversion to std::int64_t: 18446744073709551615 would be
    // reported as version -1 instead of as a bad answer.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected(ListFailure::badAnswer());
    if (auto version = v->get<std::int64_t>(); version != 1)
        return std::unexpected(ListFailure::version(version));

    auto list = json->find("vus");
    if (list == json->end() || !list->is_array())
        return std::unexpected(ListFailure::badAnswer());
    std::vector<Entry> entries;
    for (const auto& item : *list) {
        if (!item.is_object())
            return std::unexpected(ListFailure::badAnswer());
        auto name = optionalString(item, "name");
        auto state = optionalString(item, "state");
        auto dataDir = optionalString(item, "dataDir");
        if (!name || !state || !dataDir)
            return std::unexpected(ListFailure::badAnswer());
        entries.push_back(Entry { std::move(*name), std::move(*state), std::move(*dataDir) });
    }

    std::vector<Listed> taken;
    for (auto& entry : entries) {
        // Skipped without a log line, since there is no name to report.
        if (!entry.name)
            continue;
        const auto& name = *entry.name;
        // The '/' test also refuses an empty path. A NUL would end the path early in system calls,
        // so "/a" followed by NUL and "b" would reach the folder "/a".
        if (!entry.dataDir || !entry.dataDir->starts_with('/') || entry.dataDir->find('\0') != std::string::npos) {
            log::error(LogCategory::vus, "This Mac: vu-drem listed {} with no absolute data directory: left out", name);
            continue;
        }
        if (!Vu::isVuName(name)) {
            log::error(LogCategory::vus, "This Mac: vu-drem listed a Vu named {}, no Vu's name: left out", name);
            continue;
        }
        // Any absolute folder is taken, "/" too: what makes a server safe to reach is checked where it is
        // reached (the folder's owner and mode, the peer at the socket), not where it is listed.
        taken.push_back(Listed { name, state(entry.state.value_or("")), fs::path(*entry.dataDir) });
    }
    return taken;
}

std::vector<Vu> ThisMacSource::vus(const std::vector<Listed>& listed, const fs::path& home)
{
    Vu::State defaultState = Vu::State::unknown;
    // Finds the default server's state wherever it stands in the list; if it is listed twice, the
    // first entry counts.
    for (const auto& entry : listed) {
        if (entry.name == "default") {
            defaultState = entry.state;
            break;
        }
    }
    std::vector<Vu> servers;
    // The default server always lives in its own folder under the home, whatever the list says.
    servers.push_back(Vu { Vu::ID::defaultVu(), "default", defaultState,
                           { Vu::Route::socket(*Vu::dataDirectory("default", home)) } });
    // Starting with "default" keeps the listed default entry from being added a second time. For
    // other names the first entry wins: b, default, b gives default, b.
    std::set<std::string> seen { "default" };
    for (const auto& entry : listed) {
        if (!seen.insert(entry.name).second)
            continue;
        servers.push_back(Vu { Vu::ID::local(entry.name), entry.name, entry.state,
                               { Vu::Route::socket(entry.dataDirectory) } });
    }
    return servers;
}

// An entry without a state arrives as an empty word and ends as unknown, like any word not named
// here. Only a server whose word is "running" is asked for its Kestro status later.
Vu::State ThisMacSource::state(std::string_view word)
{
    using State = Vu::State;
    if (word == "running")
        return State::running;
    if (word == "starting")
        return State::starting;
    if (word == "stopped")
        return State::stopped;
    // These words share one state, so the difference between them is not kept.
    if (word == "notAnswering" || word == "supervisorNotAnswering" || word == "unproven" || word == "supervisorUnproven")
        return State::notAnswering;
    return State::unknown;
}

// Looks at the first route only, and gives none when it is missing or no socket. Asking, storing
// and looking up all take their key from here; a key formed in another way would miss the stored
// id and name.
std::optional<fs::path> ThisMacSource::dataDirectory(const Vu& vu)
{
    if (vu.routes.empty())
        return std::nullopt;
    auto socket = vu.routes.front().as<Vu::Route::Socket>();
    if (!socket)
        return std::nullopt;
    return vuDataDirectory(socket->dataDirectory);
}

// Takes the servers by value so that they live in the task's frame across the wait.
Task<void> ThisMacSource::askKestro(std::vector<Vu> vus)
{
    // What is needed to place an answer once it comes. `asked` and `questions` grow together,
    // because answers are matched to them by index; a server skipped for one must be skipped for
    // both.
    struct Asked {
        std::string key;
        std::string name;
    };
    std::vector<Asked> asked;
    std::vector<Task<CommandChannel::Result<KestroStatus>>> questions;
    for (const auto& vu : vus) {
        if (vu.state != Vu::State::running)
            continue;
        auto directory = dataDirectory(vu);
        if (!directory)
            continue;
        asked.push_back(Asked { directory->string(), vu.name });
        questions.push_back(status_(CommandChannel(*directory)));
    }

    auto answers = co_await whenAll(std::move(questions));
    // Keyed by folder, so two listed servers with the same folder share one entry and the later
    // answer stands.
    std::map<std::string, KestroStatus> answered;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (answers[i])
            answered.insert_or_assign(asked[i].key, std::move(*answers[i]));
        else
            log::info(LogCategory::vus, "This Mac: {} said no server id: {}", asked[i].name,
                      answers[i].error().describe());
    }

    // Only what the servers answered changes the stored ids: a server that could not be asked keeps its own.
    const auto stored = storedKestroServers();
    // Changes go into a copy, so that the defaults are written only if something differs. The
    // stored ids are read after the wait above, which leaves no suspension between reading and
    // writing them.
    auto servers = stored;
    // An answer without a server id removes the stored one: the server was reached and has none.
    for (const auto& [key, status] : answered) {
        if (status.server)
            servers.insert_or_assign(key, *status.server);
        else
            servers.erase(key);
    }
    if (servers != stored)
        defaults_->set(kestroServersKey, Json(servers));

    // Names are built anew from the servers asked this time. An answer without a name drops the
    // old one, and a failed question keeps it. A server that was not asked, such as a stopped one,
    // is not carried over and shows its listed name again, though its stored id remains.
    std::map<std::string, std::string> names;
    for (const auto& [key, name] : asked) {
        if (auto answer = answered.find(key); answer != answered.end()) {
            if (answer->second.name)
                names.insert_or_assign(key, *answer->second.name);
        } else if (auto previous = kestroNames_.find(key); previous != kestroNames_.end()) {
            names.insert_or_assign(key, previous->second);
        }
    }
    kestroNames_ = std::move(names);
}

std::vector<Vu> ThisMacSource::withKestro(std::vector<Vu> vus) const
{
    const auto stored = storedKestroServers();
    // Fields are set in both directions, so values left from an earlier pass do not survive. The
    // name is the exception: without a Kestro name it stays as it came.
    for (auto& vu : vus) {
        vu.showable = true;
        vu.shared = false;
        auto directory = dataDirectory(vu);
        if (!directory) {
            vu.kestroServer = std::nullopt;
            continue;
        }
        const auto key = directory->string();
        // Changes the displayed name only; the server's id still carries the name from the list.
        if (auto name = kestroNames_.find(key); name != kestroNames_.end())
            vu.name = name->second;
        if (auto server = stored.find(key); server != stored.end())
            vu.kestroServer = server->second;
        else
            vu.kestroServer = std::nullopt;
    }
    return vus;
}

// All or nothing: a single value that is no string, as in {"/a": "s1", "/b": 7}, gives an empty
// map. The same holds when nothing is stored or the stored value is no object, so callers need no
// error path.
std::map<std::string, std::string> ThisMacSource::storedKestroServers() const
{
    std::map<std::string, std::string> servers;
    auto value = defaults_->value(kestroServersKey);
    if (!value || !value->is_object())
        return servers;
    for (const auto& [key, server] : value->items()) {
        if (!server.is_string())
            return {};
        servers.emplace(key, server.get<std::string>());
    }
    return servers;
}

} // namespace vu
