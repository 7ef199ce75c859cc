"use strict";
// The web interface: the page, the owner sign-in, the view-cookie grant of a Kestro server's page, and
// the record of host messages.

const assert = require("node:assert/strict");
const http = require("node:http");
const { test } = require("node:test");
const { command, startedVu, writeSettings } = require("./support");

const NAVIGATION = { "sec-fetch-mode": "navigate", "sec-fetch-dest": "document", "sec-fetch-site": "none" };
const ACCOUNT = {
  kestro: {
    account: { organization: "org-1", organizationName: "Acme" },
    vus: [{ server: "aaaaaaaa-0000-4000-8000-000000000001", name: "atlas", status: "online", hostBridge: true }],
  },
};

// A plain GET with exactly these headers (fetch would put its own Fetch Metadata in), redirects not followed.
function get(url, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers }, (response) => {
      response.resume();
      response.on("end", () => resolve({ status: response.statusCode, headers: response.headers }));
    }).on("error", reject);
  });
}

async function signIn(home, origin) {
  const link = new URL((await command(home, "owner-link")).answer.value);
  const token = link.hash.slice(1);
  const redeem = (secret) => fetch(`${origin}${link.pathname}`, {
    method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ token: secret }),
  });
  return { link, token, redeem };
}

function check(origin, token) {
  return fetch(`${origin}/_vu-drem/signed-in`, { headers: { authorization: `Bearer ${token}` }, cache: "no-store" });
}

test("the page shows the server's name and speaks the host bridge; service paths are not pages", async (t) => {
  const { origin } = await startedVu(t, null, "notes");
  for (const route of ["/", "/activity?x=1"]) {
    const page = await fetch(`${origin}${route}`);
    assert.equal(page.status, 200);
    const html = await page.text();
    assert.match(html, /<title>notes — Vu<\/title>/);
    assert.match(html, /data-vu="notes"/);
    assert.match(html, /src="\/_vu-drem\/assets\/bridge\.js"/);
  }
  const assets = await fetch(`${origin}/_vu-drem/assets/page.js`);
  assert.equal(assets.headers.get("content-type"), "text/javascript; charset=utf-8");
  assert.match(await assets.text(), /vu-host/);
  for (const route of ["/api/nothing", "/_vu-drem/nothing", "/_vu-drem/assets/../server.js"]) {
    assert.equal((await fetch(`${origin}${route}`)).status, 404, route);
  }
  assert.match(await (await fetch(`${origin}/_vu-drem/signed-in`)).text(), /Signing in to notes/);
});

test("an owner link is redeemed once for a token that the sign-in document accepts", async (t) => {
  const { home, origin } = await startedVu(t);
  const { token, redeem } = await signIn(home, origin);
  const redeemed = await redeem(token);
  assert.equal(redeemed.status, 200);
  const signedIn = (await redeemed.json()).token;
  assert.ok(typeof signedIn === "string" && signedIn.length > 0);
  assert.equal((await check(origin, signedIn)).status, 200);
  assert.equal((await check(origin, "")).status, 401);
  assert.equal((await check(origin, token)).status, 401, "the link's secret is no sign-in");
  assert.equal((await redeem(token)).status, 403, "a link is redeemed only once");

  const other = await signIn(home, origin);
  assert.equal((await other.redeem("wrong")).status, 403);
  assert.equal((await other.redeem(other.token)).status, 200, "a wrong secret leaves the real link usable");

  const out = await fetch(`${origin}/_vu-drem/sign-out`, { method: "POST", headers: { authorization: `Bearer ${signedIn}` } });
  assert.equal(out.status, 204);
  assert.equal((await check(origin, signedIn)).status, 401);
});

test("the settings make the sign-in check and the redemption refuse or fail", async (t) => {
  const { home, origin } = await startedVu(t);
  const cases = [
    [{ redeem: "refuse" }, 403, undefined],
    [{ redeem: "fail" }, 500, undefined],
    [{ redeem: "noToken" }, 200, 401],
    [{ check: "refuse" }, 200, 401],
    [{ check: "fail" }, 200, 500],
  ];
  for (const [signInSettings, redeemStatus, checkStatus] of cases) {
    writeSettings(home, { signIn: signInSettings });
    const { token, redeem } = await signIn(home, origin);
    const redeemed = await redeem(token);
    assert.equal(redeemed.status, redeemStatus, JSON.stringify(signInSettings));
    if (checkStatus === undefined) continue;
    const answer = await redeemed.json();
    assert.equal((await check(origin, answer.token)).status, checkStatus, JSON.stringify(signInSettings));
  }
});

test("a grant is traded once for the view cookie that opens a Kestro server's page", async (t) => {
  const { home, origin } = await startedVu(t, ACCOUNT);
  const open = async () => {
    const answer = await command(home, "kestro-open", { server: "aaaaaaaa-0000-4000-8000-000000000001", path: "/" });
    return new URL(answer.answer.value.url);
  };
  const grant = await open();
  assert.equal(grant.searchParams.get("path"), "/");
  const page = grant.origin;
  const bare = new URL(grant);
  bare.searchParams.delete("path"); // as the app asks for it

  const withoutCookie = await fetch(`${page}/files`, { redirect: "manual" });
  assert.equal(withoutCookie.status, 302);
  assert.equal(withoutCookie.headers.get("location"), `${origin}/vu/forward?path=%2Ffiles`);
  assert.equal((await get(bare, { "sec-fetch-mode": "cors" })).status, 403, "not a navigation");

  const traded = await get(bare, NAVIGATION);
  assert.equal(traded.status, 204);
  const [cookie] = traded.headers["set-cookie"];
  assert.match(cookie, /^vu-view=[A-Za-z0-9_-]+; Path=\/; HttpOnly; SameSite=Lax$/);
  assert.equal((await get(bare, NAVIGATION)).status, 403, "a grant is used once");

  const viewCookie = cookie.split(";")[0];
  const shown = await fetch(`${page}/`, { headers: { cookie: viewCookie } });
  assert.equal(shown.status, 200);
  assert.match(await shown.text(), /data-vu="atlas" data-kind="kestro"/);
  const kestroSignIn = await fetch(`${page}/_vu-drem/sign-in/kestro/`, {
    method: "POST", headers: { cookie: viewCookie, "content-type": "application/json" }, body: '{"token":""}',
  });
  assert.equal(kestroSignIn.status, 200);
  const { token } = await kestroSignIn.json();
  assert.equal((await fetch(`${page}/_vu-drem/signed-in`, { headers: { cookie: viewCookie, authorization: `Bearer ${token}` } })).status, 200);

  const browser = await get(await open(), NAVIGATION);
  assert.equal(browser.status, 302, "a browser that opens the grant lands on its page");
  assert.equal(browser.headers.location, "/");
  assert.ok(browser.headers["set-cookie"]);

  const cases = [
    [{ status: 200 }, 200, true],
    [{ status: 403, cookie: false }, 403, false],
    [{ cookie: false }, 204, false],
  ];
  for (const [grantSettings, status, setsCookie] of cases) {
    writeSettings(home, { ...ACCOUNT, grant: grantSettings });
    const next = await open();
    next.searchParams.delete("path");
    const answer = await get(next, NAVIGATION);
    assert.equal(answer.status, status, JSON.stringify(grantSettings));
    assert.equal("set-cookie" in answer.headers, setsCookie, JSON.stringify(grantSettings));
  }
});

test("the page's record of host messages can be read back", async (t) => {
  const { origin } = await startedVu(t);
  const post = (body, type = "application/json") =>
    fetch(`${origin}/_vu-drem/host-messages`, { method: "POST", headers: { "content-type": type }, body });
  const hello = { version: 1, kind: "hello", sequence: 1, values: {}, capabilities: ["pointer"] };
  const ready = { version: 1, kind: "ready", sequence: 1 };
  assert.equal((await post(JSON.stringify({ received: [hello], sent: [ready] }))).status, 204);
  assert.equal((await post(JSON.stringify({ sent: [{ version: 1, kind: "bye" }] }))).status, 204);
  assert.equal((await post("{}", "text/plain")).status, 405);
  assert.deepEqual(await (await fetch(`${origin}/_vu-drem/host-messages`)).json(), {
    received: [hello], sent: [ready, { version: 1, kind: "bye" }],
  });
});
