"use strict";
// The command socket: one JSON line answered per request line, for every command the app sends, and the
// answers the settings make silent, cut short or wrong.

const assert = require("node:assert/strict");
const { test } = require("node:test");
const { ask, command, startedVu, writeSettings } = require("./support");

const SIGNED_IN = {
  kestro: {
    account: { organization: "org-1", organizationName: "Acme" },
    gateway: "https://relay.example",
    server: "11111111-2222-4333-8444-555555555555",
    name: "Desk",
    vus: [
      { server: "aaaaaaaa-0000-4000-8000-000000000001", name: "atlas", status: "online", hostBridge: true },
      { server: "aaaaaaaa-0000-4000-8000-000000000002", name: "tide", status: "online", hostBridge: true, shared: true, organization: { id: "org-2", name: "Friends" } },
    ],
  },
};

test("the socket answers the status, the owner link and unknown requests", async (t) => {
  const { home, port } = await startedVu(t);
  assert.deepEqual((await ask(home, { kind: "status" })).answer, { kind: "running", port });
  const link = (await command(home, "owner-link")).answer;
  assert.equal(link.kind, "answer");
  assert.match(link.value, new RegExp(`^http://127\\.0\\.0\\.1:${port}/_vu-drem/sign-in/owner/#[A-Za-z0-9_-]+$`));
  assert.notEqual((await command(home, "owner-link")).answer.value, link.value, "owner links are one-time");
  for (const request of [{ kind: "command", name: "no-such-command" }, { kind: "other" }, "not json", "[1]"]) {
    assert.deepEqual((await ask(home, request)).answer, { kind: "unknown" }, JSON.stringify(request));
  }
});

test("a signed-out account answers the Kestro commands and starts a browser sign-in", async (t) => {
  const { home, origin } = await startedVu(t);
  const cases = [
    ["kestro-status", undefined, { status: "signedOut" }],
    ["kestro-vus", undefined, { kind: "signedOut" }],
    ["kestro-open", { server: "aaaaaaaa-0000-4000-8000-000000000001", path: "/" }, { kind: "signedOut" }],
    ["vu-look-up", { vu: "nobody", route: "/" }, { kind: "notClaimed" }],
    ["vu-look-up", { vu: "atlas", route: "/" }, { kind: "signedOut", relay: "vu.kestro" }],
    ["kestro-logout", undefined, { status: "signedOut" }],
  ];
  for (const [name, args, value] of cases) {
    assert.deepEqual((await command(home, name, args)).answer, { kind: "answer", value }, name);
  }

  const login = (await command(home, "kestro-login", { way: "browser" })).answer.value;
  assert.equal(login.status, "signingIn");
  assert.equal(login.way, "browser");
  assert.ok(login.url.startsWith(`${origin}/_vu-drem/account/sign-in?request=`));
  assert.deepEqual((await command(home, "kestro-status")).answer.value, { status: "signingIn" });
  assert.equal((await fetch(login.url)).status, 200);
  const request = new URL(login.url).searchParams.get("request");
  const done = await fetch(`${origin}/_vu-drem/account/sign-in`, {
    method: "POST", body: new URLSearchParams({ request }),
  });
  assert.equal(done.status, 200);
  assert.equal((await command(home, "kestro-status")).answer.value.status, "signedIn");
  assert.equal((await command(home, "kestro-vus")).answer.value.kind, "vus");
});

test("a signed-in account lists its servers, names them and opens them", async (t) => {
  const { home, port } = await startedVu(t, SIGNED_IN);
  const value = async (name, args) => (await command(home, name, args)).answer.value;
  assert.deepEqual(await value("kestro-status"), {
    status: "signedIn", organization: "org-1", server: "11111111-2222-4333-8444-555555555555", name: "Desk",
  });
  assert.deepEqual(await value("kestro-vus"), {
    kind: "vus", gateway: "https://relay.example", organization: { id: "org-1", name: "Acme" }, vus: SIGNED_IN.kestro.vus,
  });
  assert.deepEqual(await value("vu-look-up", { vu: "tide", route: "/x" }), {
    kind: "vu", relay: "vu.kestro",
    vu: { gateway: "https://relay.example", organization: "org-2", server: "aaaaaaaa-0000-4000-8000-000000000002" },
  });

  const own = await value("kestro-open", { server: "aaaaaaaa-0000-4000-8000-000000000001", path: "/" });
  assert.equal(own.kind, "grant");
  const grant = new URL(own.url);
  assert.equal(grant.hostname, "127.0.0.1");
  assert.notEqual(Number(grant.port), port, "a Kestro server has a page origin of its own");
  const cases = [
    [{ server: "aaaaaaaa-0000-4000-8000-000000000002", path: "/" }, "notFound"], // shared, asked as own
    [{ server: "aaaaaaaa-0000-4000-8000-000000000002", path: "/", organization: "org-2" }, "grant"],
    [{ server: "aaaaaaaa-0000-4000-8000-000000000009", path: "/" }, "notFound"],
  ];
  for (const [args, kind] of cases) assert.equal((await value("kestro-open", args)).kind, kind, JSON.stringify(args));

  assert.deepEqual(await value("kestro-logout"), { status: "signedOut" });
  assert.deepEqual(await value("kestro-vus"), { kind: "signedOut" });
  writeSettings(home, { kestro: { enabled: false } });
  assert.deepEqual(await value("kestro-vus"), { kind: "notEnabled" });
  assert.deepEqual(await value("kestro-open", { server: "x", path: "/" }), { kind: "notEnabled" });
});

test("the settings make answers silent, cut short or wrong, command by command", async (t) => {
  const { home, port } = await startedVu(t);
  writeSettings(home, {
    server: {
      silent: ["status"],
      hangUp: ["owner-link"],
      answers: { "kestro-status": "{not json", "kestro-vus": { kind: "surprise" }, "vu-look-up": "" },
    },
  });
  assert.deepEqual(await ask(home, { kind: "status" }, { limitMs: 500 }), { error: "silent" });
  assert.deepEqual(await command(home, "owner-link"), { error: "closed" });
  assert.deepEqual(await command(home, "kestro-status"), { line: "{not json" });
  assert.deepEqual((await command(home, "kestro-vus")).answer, { kind: "surprise" });
  assert.deepEqual(await command(home, "vu-look-up", { vu: "a", route: "/" }), { line: "" });
  assert.deepEqual((await command(home, "kestro-logout")).answer.kind, "answer", "other commands still answer");

  writeSettings(home, { server: { silent: true } });
  assert.deepEqual(await command(home, "kestro-logout", undefined, { limitMs: 500 }), { error: "silent" });
  writeSettings(home, {});
  assert.deepEqual((await ask(home, { kind: "status" })).answer, { kind: "running", port });
});
