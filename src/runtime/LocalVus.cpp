/*
 * Keeps one LocalVu for each server id, made when first needed, and passes every state change on
 * to its own followers together with the id. The user's on and off choices are stored by name in
 * Defaults and read afresh each time, so `launched` acts on what `switchOn` and `switchOff`
 * recorded. Stopping through `stop` leaves those choices alone.
 */
#include "runtime/LocalVus.h"

#include "base/Combinators.h"
#include "base/MainLoop.h"
#include "base/Paths.h"

namespace vu {

namespace {
constexpr const char* defaultName = "default";

// Takes the pointer by value, so the coroutine keeps the server alive until its stop has ended.
Task<void> stopOne(std::shared_ptr<LocalVu> vu) { co_await vu->stop(); }
} // namespace

std::shared_ptr<LocalVus> LocalVus::make(std::shared_ptr<Defaults> defaults, Maker make)
{
    std::shared_ptr<LocalVus> vus(new LocalVus(std::move(defaults), std::move(make)));
    // Can't move into the constructor: `weak_from_this()` is empty until a shared_ptr owns the
    // collection, and the relay would never reach it.
    vus->followStart(Vu::ID::defaultVu(), vus->defaultVu_);
    return vus;
}

std::shared_ptr<LocalVus> LocalVus::forApp(std::shared_ptr<Defaults> defaults,
                                           std::optional<std::filesystem::path> payload,
                                           std::shared_ptr<RuntimeCopies> copies)
{
    auto maker = [payload = std::move(payload), copies = std::move(copies)](const std::string& name) {
        // Only valid names reach the maker, so a data directory is always there.
        auto directory = Vu::dataDirectory(name, homeFolder()).value_or(std::filesystem::path());
        return LocalVu::make(name, std::move(directory), payload, copies, startDeadline);
    };
    return make(std::move(defaults), std::move(maker));
}

// `defaultVu_` is made by calling `make_`, so `make_` must be declared before it in the class.
LocalVus::LocalVus(std::shared_ptr<Defaults> defaults, Maker make)
    : defaults_(std::move(defaults))
    , make_(std::move(make))
    , defaultVu_(make_(defaultName))
{
    // Entered here so that `start()` hands out this same object for the default id and never makes
    // a second one.
    starts_.emplace(Vu::ID::defaultVu(), defaultVu_);
}

// Finds or makes the object for an id; it doesn't launch the server. Null when a new id isn't
// local or its name isn't valid.
std::shared_ptr<LocalVu> LocalVus::start(const Vu::ID& id)
{
    assertMainThread("LocalVus::start");
    if (auto it = starts_.find(id); it != starts_.end())
        return it->second;
    auto local = id.as<Vu::ID::Local>();
    if (!local || !Vu::isVuName(local->name))
        return nullptr;
    auto vu = make_(local->name);
    starts_.emplace(id, vu);
    followStart(id, vu);
    return vu;
}

void LocalVus::followStart(const Vu::ID& id, const std::shared_ptr<LocalVu>& vu)
{
    // The relay lasts as long as the server; it holds the collection weakly.
    std::weak_ptr<LocalVus> weak = weak_from_this();
    // A strong pointer here would form a cycle, as the collection owns the server and the server
    // owns this handler.
    vu->follow([weak, id](const LocalVuState& state) {
        if (auto self = weak.lock())
            self->relay(id, state);
    });
}

void LocalVus::relay(const Vu::ID& id, const LocalVuState& state) { followers_.notify(id, state); }

void LocalVus::switchOn(const Vu::ID& id)
{
    if (!canStart())
        return;
    auto vu = start(id);
    if (!vu)
        return;
    // Recorded before asking, so the choice holds for the next launch even if the start fails or
    // the server is busy and drops the request.
    remember(vu->name(), true);
    vu->startAsked();
}

void LocalVus::switchOff(const Vu::ID& id)
{
    if (!canStart())
        return;
    auto vu = start(id);
    if (!vu)
        return;
    remember(vu->name(), false);
    vu->stopAsked();
}

void LocalVus::picked(const Vu& vu)
{
    switch (vu.state) {
    case Vu::State::stopped:
    case Vu::State::notAnswering:
    case Vu::State::unknown:
        // A server that answers after all is not started twice, because a start first asks the
        // channel.
        switchOn(vu.id);
        break;
    case Vu::State::running:
    case Vu::State::starting:
        break;
    }
}

std::map<std::string, bool> LocalVus::choices() const
{
    std::map<std::string, bool> out;
    auto stored = defaults_->value(switchedOnKey);
    if (!stored || !stored->is_object())
        return out;
    // Entries that aren't booleans are skipped: {"a": true, "b": 1} gives only a.
    for (auto& [name, value] : stored->items())
        if (value.is_boolean())
            out.emplace(name, value.get<bool>());
    return out;
}

void LocalVus::remember(const std::string& name, bool on)
{
    auto record = choices();
    record[name] = on;
    defaults_->set(switchedOnKey, Json(record));
}

bool LocalVus::isSwitchedOn(const std::string& name) const
{
    auto record = choices();
    if (auto it = record.find(name); it != record.end())
        return it->second;
    // With nothing recorded, the default server counts as on and any other as off.
    return name == defaultName;
}

bool LocalVus::anySwitchedOn() const
{
    // Asked separately because the default can be on without an entry in the record.
    if (isSwitchedOn(defaultName))
        return true;
    for (auto& [name, on] : choices())
        if (on)
            return true;
    return false;
}

void LocalVus::launched(bool login)
{
    if (isSwitchedOn(defaultName))
        defaultVu_->startAsked();
    else
        defaultVu_->leftOff();
    // The other servers are brought up only on a login launch; the default is handled on every
    // launch.
    if (!login)
        return;
    for (auto& [name, on] : choices()) {
        if (!on || name == defaultName)
            continue;
        // A recorded name that isn't valid yields null and is passed over.
        if (auto vu = start(Vu::ID::local(name)))
            vu->startAsked();
    }
}

Task<void> LocalVus::stop(std::vector<Vu> vus)
{
    // Holds the collection until every stop has ended.
    auto self = shared_from_this();
    std::vector<Task<void>> stops;
    for (auto& vu : vus)
        if (auto local = start(vu.id))
            stops.push_back(stopOne(local));
    co_await whenAll(std::move(stops));
}

Uuid LocalVus::follow(std::function<void(const Vu::ID&, const LocalVuState&)> handler)
{
    return followers_.follow(std::move(handler));
}

void LocalVus::unfollow(const Uuid& token) { followers_.unfollow(token); }

} // namespace vu
