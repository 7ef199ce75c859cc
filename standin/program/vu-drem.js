#!/usr/bin/env node
"use strict";
// vu-drem: starts, stops and lists the Vu servers of this user.
//
//   vu-drem [--vu NAME] [start]    start a server ("default" unless named) and return once it runs
//   vu-drem [--vu NAME] stop       make a server quit
//   vu-drem list --json            every server with a data directory, as JSON

const childProcess = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const paths = require("./paths");
const { readSettings, SettingsError, milliseconds, isPlainObject } = require("./settings");
const { ask } = require("./ask");

const USAGE = "usage: vu-drem [--vu NAME] [start | stop | list --json]";
const START_LIMIT_MS = 55_000; // under the 60 seconds the app gives a start
const STOP_LIMIT_MS = 10_000;

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function fail(problem, { log, status = 1 } = {}) {
  process.stderr.write(log ? `${problem}; see ${log}\n` : `${problem}\n`);
  process.exit(status);
}

function parse(argv) {
  const options = { name: "default", command: null, json: false };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    if (arg === "--vu") {
      if (i + 1 >= argv.length) fail(USAGE, { status: 2 });
      options.name = argv[++i];
    } else if (arg === "--json") {
      options.json = true;
    } else if (["start", "stop", "list", "serve"].includes(arg) && options.command === null) {
      options.command = arg;
    } else {
      fail(USAGE, { status: 2 });
    }
  }
  options.command = options.command || "start";
  if (!paths.isVuName(options.name)) fail(`${JSON.stringify(options.name)} is no Vu's name`, { status: 2 });
  if (options.command === "list" && !options.json) fail(USAGE, { status: 2 });
  return options;
}

function settingsFor(home, name) {
  try {
    return readSettings(home, name);
  } catch (error) {
    if (error instanceof SettingsError) fail(error.message, { status: 2 });
    throw error;
  }
}

function section(settings, key) {
  return isPlainObject(settings[key]) ? settings[key] : {};
}

// The failure a command is told to show by its settings: {"mode": "exit"|"silent"|"hang"|"signal", ...}.
async function actOut(rules, { problem, log }) {
  await sleep(milliseconds(rules.delayMs));
  const failure = rules.failure;
  if (!isPlainObject(failure)) return;
  const status = Number.isInteger(failure.status) && failure.status > 0 ? failure.status : 1;
  switch (failure.mode) {
    case "exit": {
      const line = typeof failure.line === "string" ? failure.line : problem;
      const logged = failure.log !== false && log ? log : null;
      if (logged) fs.appendFileSync(logged, `${new Date().toISOString()} ${line}\n`);
      fail(line, { log: logged, status });
      break;
    }
    case "silent":
      process.exit(status);
      break;
    case "hang":
      setInterval(() => {}, 1 << 30);
      await new Promise(() => {});
      break;
    case "signal":
      process.kill(process.pid, failure.signal || "SIGTERM");
      await new Promise(() => {});
      break;
    default:
      fail(`the stand-in settings name no failure mode ${JSON.stringify(failure.mode)}`, { status: 2 });
  }
}

function prepareDataDirectory(dataDir) {
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  fs.chmodSync(dataDir, 0o700);
}

function lastLogProblem(log) {
  try {
    const lines = fs.readFileSync(log, "utf8").trimEnd().split("\n");
    const match = /the Vu server did not start: (.*)$/.exec(lines[lines.length - 1]);
    return match ? match[1] : null;
  } catch {
    return null;
  }
}

function serverPid(dataDir) {
  try {
    return Number.parseInt(fs.readFileSync(paths.pidPath(dataDir), "utf8"), 10);
  } catch {
    return NaN;
  }
}

// A process that has exited but is not yet reaped (its parent is gone, so init reaps it) counts as ended.
function alive(pid) {
  if (!Number.isInteger(pid) || pid <= 0) return false;
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

async function start({ home, name }) {
  const settings = settingsFor(home, name);
  const dataDir = paths.dataDirectory(home, name);
  const socket = paths.socketPath(dataDir);
  const log = paths.logPath(dataDir);
  const problem = paths.socketPathProblem(socket);
  if (problem) fail(problem);
  prepareDataDirectory(dataDir);
  await actOut(section(settings, "start"), { problem: "the Vu did not start", log });

  const earlier = await ask(socket, { kind: "status" }, 2000);
  if (earlier.answer && earlier.answer.kind === "running") {
    process.stdout.write(`Vu ${name} already runs at http://127.0.0.1:${earlier.answer.port}\n`);
    return;
  }
  let child = null;
  if (earlier.error === "silent" || earlier.error === "closed" || earlier.line !== undefined) {
    const pid = serverPid(dataDir);
    fail(`a Vu server${alive(pid) ? ` (pid ${pid})` : ""} holds ${socket} but does not answer`, { log });
  }
  if (!(earlier.answer && earlier.answer.kind === "starting")) {
    fs.rmSync(socket, { force: true }); // stale: nothing listens on it
    const out = fs.openSync(log, "a", 0o600);
    const { serverPath } = module.exports;
    child = childProcess.spawn(process.execPath, [serverPath, "--vu", name, "serve"], {
      cwd: dataDir,
      detached: true, // its own session: the app's deadline on this command never reaches it
      stdio: ["ignore", out, out],
    });
    fs.closeSync(out);
    child.unref();
  }

  let ended = null;
  if (child) child.on("exit", (code, signal) => { ended = signal ? `signal ${signal}` : `exit status ${code}`; });
  const deadline = Date.now() + START_LIMIT_MS;
  while (Date.now() < deadline) {
    const status = await ask(socket, { kind: "status" }, 1000);
    if (status.answer && status.answer.kind === "running") {
      process.stdout.write(`Vu ${name} runs at http://127.0.0.1:${status.answer.port}\n`);
      return;
    }
    if (ended) fail(lastLogProblem(log) || `the Vu server ended (${ended}) before it answered`, { log });
    await sleep(100);
  }
  if (child && !ended) {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {}
  }
  fail(`the Vu server did not answer within ${START_LIMIT_MS / 1000} seconds`, { log });
}

async function stop({ home, name }) {
  const settings = settingsFor(home, name);
  const dataDir = paths.dataDirectory(home, name);
  await actOut(section(settings, "stop"), { problem: "the Vu did not stop", log: null });
  const { isServerProcess } = require("./server");
  const pid = serverPid(dataDir);
  if (!isServerProcess(pid)) {
    fs.rmSync(paths.socketPath(dataDir), { force: true });
    fs.rmSync(paths.pidPath(dataDir), { force: true });
    process.stdout.write(`Vu ${name} was not running\n`);
    return;
  }
  process.kill(pid, "SIGTERM");
  const deadline = Date.now() + STOP_LIMIT_MS;
  while (alive(pid) && Date.now() < deadline) await sleep(50);
  if (alive(pid)) {
    process.kill(pid, "SIGKILL");
    while (alive(pid)) await sleep(20);
  }
  fs.rmSync(paths.socketPath(dataDir), { force: true });
  fs.rmSync(paths.pidPath(dataDir), { force: true });
  process.stdout.write(`Vu ${name} stopped\n`);
}

async function stateOf(dataDir) {
  const socket = paths.socketPath(dataDir);
  if (!fs.existsSync(socket)) return "stopped";
  const status = await ask(socket, { kind: "status" }, 2000);
  if (status.answer && (status.answer.kind === "running" || status.answer.kind === "starting")) return status.answer.kind;
  return status.error === "noVu" ? "stopped" : "notAnswering";
}

async function list({ home }) {
  const settings = settingsFor(home, "default");
  const rules = section(settings, "list");
  await actOut(rules, { problem: "the Vus could not be listed", log: null });
  if (typeof rules.output === "string") {
    process.stdout.write(rules.output);
    return;
  }
  const folder = paths.vusFolder(home);
  let entries = [];
  try {
    entries = fs.readdirSync(folder, { withFileTypes: true }).filter((entry) => entry.isDirectory());
  } catch {}
  const names = entries.map((entry) => entry.name).sort();
  const vus = await Promise.all(names.map(async (vuName) => {
    const dataDir = paths.dataDirectory(home, vuName);
    return { name: vuName, state: await stateOf(dataDir), dataDir };
  }));
  process.stdout.write(`${JSON.stringify({ v: 1, vus })}\n`);
}

async function main() {
  const options = parse(process.argv.slice(2));
  const home = process.env.HOME || os.homedir();
  const run = { start, stop, list, serve: (o) => require("./server").serve(o) }[options.command];
  await run({ home, name: options.name });
}

module.exports = { serverPath: __filename };

if (require.main === module) {
  main().catch((error) => fail(`vu-drem failed: ${error.message}`));
}
