#pragma once
// A website data store that keeps its cookies in memory, for tests.

#include "platform/WebDataStore.h"

#include <vector>

namespace vu {

class FakeCookieStore final : public CookieStore {
public:
    Task<void> set(HttpCookie cookie) override;
    Task<std::vector<HttpCookie>> cookies(Url url) override;

    // Every cookie held, in the order first stored; a cookie with the same name, domain and path replaces it.
    const std::vector<HttpCookie>& all() const { return cookies_; }

private:
    std::vector<HttpCookie> cookies_;
};

class FakeWebDataStore final : public WebDataStore {
public:
    explicit FakeWebDataStore(Uuid id) : id_(id) { }
    const Uuid& id() const override { return id_; }
    CookieStore& cookies() override { return cookies_; }
    FakeCookieStore& fakeCookies() { return cookies_; }

private:
    Uuid id_;
    FakeCookieStore cookies_;
};

} // namespace vu
