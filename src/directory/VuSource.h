#pragma once
// A source lists Vu servers (this machine, or the user's Kestro account): the directory holds a fixed list of
// sources and merges their listings; menus show one section per source under its title. VuListing is what a
// source lists now; VuSource is the contract every source fulfils.

#include "base/Cases.h"
#include "base/Followers.h"
#include "base/Task.h"
#include "base/Uuid.h"
#include "directory/KestroCommands.h"
#include "runtime/Vu.h"

#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace vu {

class VuListing : public Cases<VuListing> {
public:
    // No listing yet; every source starts with it.
    struct Loading {
        friend bool operator==(const Loading&, const Loading&) = default;
    };
    struct Loaded {
        std::vector<Vu> vus;
        friend bool operator==(const Loaded&, const Loaded&) = default;
    };
    // The last refresh failed; `vus` are the servers the source still shows.
    struct Failed {
        std::string why;
        std::vector<Vu> vus;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    // The Kestro account is signed out; `signIn` starts a sign-in through its channel.
    struct SignedOut {
        KestroSignIn signIn;
        friend bool operator==(const SignedOut&, const SignedOut&) = default;
    };
    // The source's servers are not offered (Kestro: not to this account).
    struct NotEnabled {
        friend bool operator==(const NotEnabled&, const NotEnabled&) = default;
    };
    // The source cannot list anything at present.
    struct Unavailable {
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };

    using Case = std::variant<Loading, Loaded, Failed, SignedOut, NotEnabled, Unavailable>;

    static VuListing loading() { return VuListing(Loading {}); }
    static VuListing loaded(std::vector<Vu> vus) { return VuListing(Loaded { std::move(vus) }); }
    static VuListing failed(std::string why, std::vector<Vu> vus) { return VuListing(Failed { std::move(why), std::move(vus) }); }
    static VuListing signedOut(KestroSignIn signIn) { return VuListing(SignedOut { std::move(signIn) }); }
    static VuListing notEnabled() { return VuListing(NotEnabled {}); }
    static VuListing unavailable() { return VuListing(Unavailable {}); }

    const Case& value() const { return value_; }

    // The servers of `loaded` or `failed`; empty for every other case.
    const std::vector<Vu>& vus() const;

    // e.g. "loading", "loaded(2 Vus)", "failed(why: …, 1 Vus)"
    std::string describe() const;

    friend bool operator==(const VuListing&, const VuListing&) = default;

private:
    explicit VuListing(Case value) : value_(std::move(value)) { }
    Case value_;
};

// The contract of a source. A source is an object of its own (two references to one source are the same
// source, told apart by identity()) and it is observable: followers hear of every real change of its listing
// or its title. Main thread only.
class VuSource {
public:
    using Identity = const VuSource*;

    virtual ~VuSource() = default;
    VuSource(const VuSource&) = delete;
    VuSource& operator=(const VuSource&) = delete;

    const VuListing& listing() const { return listing_; }
    // The heading of the source's section in menus.
    virtual std::string title() const = 0;
    // Whether this source is the one that lists identities of this kind.
    virtual bool lists(const Vu::ID& id) const = 0;
    // Brings the listing up to date; suspends until done and never fails (a failure is a listing). The
    // directory never runs two refreshes of one source at once.
    virtual Task<void> refresh() = 0;

    Identity identity() const { return this; }

    // Told after the listing or the title really changed; never at registration.
    Uuid follow(std::function<void()> handler) { return followers_.follow(std::move(handler)); }
    void unfollow(const Uuid& token) { followers_.unfollow(token); }

protected:
    VuSource() = default;

    // Stores the listing; followers hear of it only when it differs from the current one.
    void setListing(VuListing listing);
    // For a source whose title follows state of its own: call after that state really changed.
    void titleChanged() { followers_.notify(); }

private:
    VuListing listing_ = VuListing::loading();
    Followers<> followers_;
};

} // namespace vu

template<>
struct std::hash<vu::VuListing> {
    std::size_t operator()(const vu::VuListing& listing) const noexcept;
};
