"use strict";
// The vu-drem command line: start, attach, stop, list, and the ways a start fails.

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const { drem, ask, command, makeHome, writeSettings, dataDir, socketOf, processesIn, sleep } = require("./support");

test("start runs a server that a second start attaches to, list shows it, and stop ends it", async (t) => {
  const home = makeHome(t);
  const first = await drem(home, ["start"]);
  assert.equal(first.status, 0, first.stderr);
  const status = await ask(home, { kind: "status" });
  assert.equal(status.answer.kind, "running");
  assert.ok(Number.isInteger(status.answer.port) && status.answer.port > 0);
  assert.equal(fs.statSync(dataDir(home)).mode & 0o777, 0o700);

  const again = await drem(home, ["start"]);
  assert.equal(again.status, 0, again.stderr);
  assert.equal((await ask(home, { kind: "status" })).answer.port, status.answer.port, "a second server was started");

  assert.equal((await drem(home, ["--vu", "work", "start"])).status, 0);
  const listed = await drem(home, ["list", "--json"]);
  assert.equal(listed.status, 0);
  assert.deepEqual(JSON.parse(listed.stdout), {
    v: 1,
    vus: [
      { name: "default", state: "running", dataDir: dataDir(home) },
      { name: "work", state: "running", dataDir: dataDir(home, "work") },
    ],
  });

  assert.equal((await drem(home, ["stop"])).status, 0);
  assert.equal(fs.existsSync(socketOf(home)), false, "stop left the socket behind");
  assert.equal((await ask(home, { kind: "status" })).error, "ENOENT");
  const after = JSON.parse((await drem(home, ["list", "--json"])).stdout);
  assert.deepEqual(after.vus.map((vu) => [vu.name, vu.state]), [["default", "stopped"], ["work", "running"]]);
  assert.equal((await drem(home, ["stop"])).status, 0, "stopping a stopped server is no failure");
});

test("start waits while the server is starting, and a starting server says so", async (t) => {
  const home = makeHome(t);
  writeSettings(home, { server: { startingMs: 1500 } });
  const starting = drem(home, ["start"]);
  let first;
  while (!(first = await ask(home, { kind: "status" })).answer) await sleep(20);
  assert.deepEqual(first.answer, { kind: "starting" });
  assert.deepEqual((await command(home, "kestro-status")).answer, { kind: "starting" });
  const started = await starting;
  assert.equal(started.status, 0, started.stderr);
  assert.equal((await ask(home, { kind: "status" })).answer.kind, "running");
});

test("start replaces the stale socket of a server that died", async (t) => {
  const home = makeHome(t);
  assert.equal((await drem(home, ["start"])).status, 0);
  const [server] = processesIn(home);
  process.kill(server, "SIGKILL");
  while (processesIn(home).length) await sleep(20);
  assert.ok(fs.existsSync(socketOf(home)));
  assert.equal(JSON.parse((await drem(home, ["list", "--json"])).stdout).vus[0].state, "stopped");
  const again = await drem(home, ["start"]);
  assert.equal(again.status, 0, again.stderr);
  assert.equal((await ask(home, { kind: "status" })).answer.kind, "running");
});

test("a failing start ends as its settings say, leaving no server behind", async (t) => {
  const log = (home) => path.join(dataDir(home), "server.log");
  const cases = [
    {
      settings: { start: { failure: { mode: "exit", status: 3, line: "the model store is locked" } } },
      status: 3, lastLine: (home) => `the model store is locked; see ${log(home)}`,
    },
    { settings: { start: { failure: { mode: "silent", status: 4 } } }, status: 4, lastLine: () => null },
    { settings: { start: { failure: { mode: "signal", signal: "SIGTERM" } } }, signal: "SIGTERM" },
    {
      settings: { server: { dies: "the Vu server could not open its data" } },
      status: 1, lastLine: (home) => `the Vu server could not open its data; see ${log(home)}`,
    },
    { settings: { list: { failure: { mode: "exit", status: 5 } } }, args: ["list", "--json"], status: 5, lastLine: () => "the Vus could not be listed" },
    { settings: "{ not json", status: 2, lastLine: (home) => `the stand-in settings ${home}/.vu-standin.json are not JSON: ` },
    { args: ["--vu", "Work", "start"], status: 2, lastLine: () => '"Work" is no Vu\'s name' },
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.settings || c.args), async (t) => {
      const home = makeHome(t);
      if (typeof c.settings === "string") fs.writeFileSync(path.join(home, ".vu-standin.json"), c.settings);
      else if (c.settings) writeSettings(home, c.settings);
      const result = await drem(home, c.args || ["start"]);
      assert.equal(result.signal, c.signal || null);
      if (c.status !== undefined) assert.equal(result.status, c.status);
      if (c.lastLine) {
        const expected = c.lastLine(home);
        if (expected === null) assert.equal(result.stderr, "");
        else assert.ok(result.lastLine && result.lastLine.startsWith(expected), `last line: ${result.lastLine}`);
      }
      assert.equal(fs.existsSync(socketOf(home)), false);
      assert.deepEqual(processesIn(home), []);
    });
  }
});

test("a hanging start does not end by itself", async (t) => {
  const home = makeHome(t);
  writeSettings(home, { start: { failure: { mode: "hang" } } });
  const result = await drem(home, ["start"], { limitMs: 1500 });
  assert.equal(result.signal, "SIGKILL", "start ended by itself");
});

test("a socket path longer than a Unix socket address holds fails with a clear line", async (t) => {
  const home = makeHome(t);
  const deep = path.join(home, "h".repeat(60));
  fs.mkdirSync(deep);
  const result = await drem(deep, ["start"]);
  assert.equal(result.status, 1);
  assert.match(result.lastLine, /^the socket path \/.*server\.sock is 1\d\d bytes, longer than the 107 a Unix socket address holds$/);
});
