"use strict";
// Shared by the stand-in's tests: the built payload, short temporary homes, running the program as the app
// does, and making sure that no process started by a test outlives it.

const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");

const PAYLOAD = process.env.VU_STANDIN_PAYLOAD;
if (!PAYLOAD) throw new Error("VU_STANDIN_PAYLOAD names no runtime payload (run these tests through ctest)");
const PROGRAM = "vu-drem/node_modules/@mollwick-works/vu-drem/dist/vu-drem.js";
const NODE = path.join(PAYLOAD, "node/bin/node");
const DREM = path.join(PAYLOAD, PROGRAM);

function dataDir(home, name = "default") {
  return path.join(home, "Library", "Application Support", "Vu", "vus", name);
}

function socketOf(home, name = "default") {
  return path.join(dataDir(home, name), "server.sock");
}

function writeSettings(home, settings) {
  fs.writeFileSync(path.join(home, ".vu-standin.json"), JSON.stringify(settings));
}

// Runs vu-drem in `home` as the app does: the payload's Node, HOME set, the home as working directory.
function drem(home, args, { limitMs = 30_000 } = {}) {
  return new Promise((resolve) => {
    const child = childProcess.spawn(NODE, [DREM, ...args], {
      cwd: home, env: { ...process.env, HOME: home }, stdio: ["ignore", "pipe", "pipe"],
    });
    let stdout = "", stderr = "";
    child.stdout.on("data", (d) => { stdout += d; });
    child.stderr.on("data", (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill("SIGKILL"), limitMs);
    child.on("close", (status, signal) => {
      clearTimeout(timer);
      const lines = stderr.split("\n").filter((line) => line.trim() !== "");
      resolve({ status, signal, stdout, stderr, lastLine: lines.length ? lines[lines.length - 1] : null });
    });
  });
}

// One request line (an object, or a raw string) and the answer: { answer } / { line } / { error }.
function ask(home, request, { name = "default", limitMs = 3000 } = {}) {
  return new Promise((resolve) => {
    const connection = net.createConnection(socketOf(home, name));
    let buffered = "";
    const done = (result) => {
      clearTimeout(timer);
      connection.destroy();
      resolve(result);
    };
    const timer = setTimeout(() => done({ error: "silent" }), limitMs);
    connection.on("connect", () => connection.write(`${typeof request === "string" ? request : JSON.stringify(request)}\n`));
    connection.on("data", (chunk) => {
      buffered += chunk;
      const end = buffered.indexOf("\n");
      if (end < 0) return;
      const line = buffered.slice(0, end);
      try {
        done({ answer: JSON.parse(line), line });
      } catch {
        done({ line });
      }
    });
    connection.on("end", () => done({ error: "closed" }));
    connection.on("error", (error) => done({ error: error.code }));
  });
}

function command(home, name, args, options) {
  return ask(home, args === undefined ? { kind: "command", name } : { kind: "command", name, args }, options);
}

// Processes whose working directory lies in `home`: every server and program run a test started there.
function processesIn(home) {
  const found = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const cwd = fs.readlinkSync(`/proc/${entry}/cwd`);
      if (cwd === home || cwd.startsWith(`${home}/`)) found.push(Number(entry));
    } catch {}
  }
  return found;
}

// A fresh home under /tmp (socket paths stay short) that is stopped, checked for leftovers and removed
// when the test `t` (or suite) ends.
function makeHome(t) {
  const home = fs.mkdtempSync("/tmp/vu-");
  t.after(async () => {
    let names = [];
    try {
      names = fs.readdirSync(path.dirname(dataDir(home)));
    } catch {}
    fs.rmSync(path.join(home, ".vu-standin.json"), { force: true });
    for (const name of names) await drem(home, ["--vu", name, "stop"]);
    const left = processesIn(home);
    for (const pid of left) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
    fs.rmSync(home, { recursive: true, force: true });
    assert.deepEqual(left, [], "processes were left running");
  });
  return home;
}

async function startedVu(t, settings, name = "default") {
  const home = makeHome(t);
  if (settings) writeSettings(home, settings);
  const started = await drem(home, name === "default" ? ["start"] : ["--vu", name, "start"]);
  assert.equal(started.status, 0, started.stderr);
  const status = await ask(home, { kind: "status" }, { name });
  assert.equal(status.answer.kind, "running");
  return { home, port: status.answer.port, origin: `http://127.0.0.1:${status.answer.port}` };
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

module.exports = {
  PAYLOAD, PROGRAM, NODE, DREM, dataDir, socketOf, writeSettings, drem, ask, command, processesIn, makeHome,
  startedVu, sleep,
};
