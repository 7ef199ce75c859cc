"use strict";
// A running Vu server: its web interface on 127.0.0.1 and its command socket "server.sock" in the data
// directory, one JSON line answered per request line.

const fs = require("node:fs");
const net = require("node:net");
const { Kestro } = require("./kestro");
const { Site, render } = require("./web");
const paths = require("./paths");
const { readSettings, namesIn, milliseconds, isPlainObject } = require("./settings");
const { ask } = require("./ask");

function log(line) {
  process.stdout.write(`${new Date().toISOString()} ${line}\n`);
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

class VuServer {
  constructor({ home, name }) {
    this.home = home;
    this.name = name;
    this.dataDir = paths.dataDirectory(home, name);
    this.socket = paths.socketPath(this.dataDir);
    this.pidFile = paths.pidPath(this.dataDir);
    this.kestro = new Kestro();
    this.kestroSites = new Map(); // "organization/server" -> Site
    this.connections = new Set();
    this.lastSettings = {};
    this.startingUntil = 0;
    this.stopping = false;
    this.ownsSocket = false;
  }

  settings() {
    try {
      this.lastSettings = readSettings(this.home, this.name);
    } catch (error) {
      log(`settings: ${error.message}; keeping the last ones`);
    }
    return this.lastSettings;
  }

  serverSettings() {
    const value = this.settings().server;
    return isPlainObject(value) ? value : {};
  }

  async run() {
    const problem = paths.socketPathProblem(this.socket);
    if (problem) throw new Error(problem);
    await this.claimDataDirectory();
    const settings = this.serverSettings();
    if (settings.dies) {
      await sleep(milliseconds(settings.diesAfterMs));
      throw new Error(typeof settings.dies === "string" ? settings.dies : "the Vu server could not open its data");
    }
    this.site = new Site({
      kind: "local",
      title: this.name,
      settings: () => this.settings(),
      forward: () => this.site.origin,
      account: this.accountPages(),
      log,
    });
    await this.site.listen();
    log(`web interface on ${this.site.origin}`);
    await this.listenOnSocket();
    this.startingUntil = Date.now() + milliseconds(settings.startingMs);
    log(`command socket ${this.socket}`);
    for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, () => this.stop(`${signal}`));
  }

  // One server per data directory: the pid file is taken exclusively, and a stale one is replaced.
  async claimDataDirectory() {
    fs.mkdirSync(this.dataDir, { recursive: true, mode: 0o700 });
    fs.chmodSync(this.dataDir, 0o700);
    for (let attempt = 0; attempt < 2; attempt += 1) {
      try {
        fs.writeFileSync(this.pidFile, `${process.pid}\n`, { flag: "wx", mode: 0o600 });
        return;
      } catch (error) {
        if (error.code !== "EEXIST") throw error;
        const other = Number.parseInt(fs.readFileSync(this.pidFile, "utf8"), 10);
        if (isServerProcess(other)) throw new Error(`another Vu server (pid ${other}) runs on ${this.dataDir}`);
        fs.rmSync(this.pidFile, { force: true });
      }
    }
    throw new Error(`the pid file ${this.pidFile} cannot be taken`);
  }

  async listenOnSocket() {
    const earlier = await ask(this.socket, { kind: "status" }, 1000);
    if (earlier.answer || earlier.line !== undefined) throw new Error(`a Vu server already answers on ${this.socket}`);
    fs.rmSync(this.socket, { force: true });
    this.commands = net.createServer((connection) => this.accept(connection));
    await new Promise((resolve, reject) => {
      this.commands.once("error", reject);
      this.commands.listen(this.socket, resolve);
    });
    this.ownsSocket = true;
    fs.chmodSync(this.socket, 0o600);
  }

  accept(connection) {
    this.connections.add(connection);
    connection.on("close", () => this.connections.delete(connection));
    connection.on("error", () => {});
    connection.setEncoding("utf8");
    let buffered = "";
    let queue = Promise.resolve();
    connection.on("data", (chunk) => {
      buffered += chunk;
      if (buffered.length > 1024 * 1024) return connection.destroy();
      let end;
      while ((end = buffered.indexOf("\n")) >= 0) {
        const line = buffered.slice(0, end);
        buffered = buffered.slice(end + 1);
        queue = queue.then(() => this.respond(connection, line));
      }
    });
  }

  async respond(connection, line) {
    let request = null;
    try {
      request = JSON.parse(line);
    } catch {}
    const isStatus = isPlainObject(request) && request.kind === "status";
    const isCommand = isPlainObject(request) && request.kind === "command" && typeof request.name === "string";
    const name = isStatus ? "status" : isCommand ? request.name : "";
    const settings = this.serverSettings();
    const delay = milliseconds(settings.answerDelayMs);
    if (delay) await sleep(delay);
    if (connection.destroyed) return;
    if (namesIn(settings.silent, name)) return; // holds the connection open and never answers
    if (namesIn(settings.hangUp, name)) return connection.destroy();
    const raw = isPlainObject(settings.answers) ? settings.answers[name] : undefined;
    let answer;
    if (raw !== undefined) {
      answer = typeof raw === "string" ? raw : JSON.stringify(raw);
    } else {
      const value = await this.answer(isStatus, isCommand, request);
      answer = JSON.stringify(value);
    }
    if (!connection.destroyed) connection.write(`${answer}\n`);
  }

  async answer(isStatus, isCommand, request) {
    const starting = Date.now() < this.startingUntil;
    if (isStatus) return starting ? { kind: "starting" } : { kind: "running", port: this.site.port };
    if (!isCommand) return { kind: "unknown" };
    if (starting) return { kind: "starting" };
    const args = isPlainObject(request.args) ? request.args : {};
    const settings = this.settings();
    const value = (v) => ({ kind: "answer", value: v });
    switch (request.name) {
      case "owner-link":
        return value(this.site.ownerLink());
      case "vu-look-up":
        return value(this.kestro.lookUp(settings, args));
      case "kestro-status":
        return value(this.kestro.status(settings));
      case "kestro-logout":
        return value(this.kestro.logout());
      case "kestro-login":
        return value(this.kestro.login(settings, args, (id) => `${this.site.origin}/_vu-drem/account/sign-in?request=${id}`));
      case "kestro-vus":
        return value(this.kestro.vus(settings));
      case "kestro-open":
        return value(await this.open(settings, args));
      default:
        return { kind: "unknown" };
    }
  }

  async open(settings, args) {
    if (!this.kestro.enabled(settings)) return { kind: "notEnabled" };
    const account = this.kestro.account(settings);
    if (!account) return { kind: "signedOut" };
    const vu = this.kestro.find(settings, args.server, args.organization);
    if (!vu) return { kind: "notFound" };
    const organization = args.organization === undefined ? account.organization : args.organization;
    const key = `${organization}/${vu.server}`;
    let site = this.kestroSites.get(key);
    if (!site) {
      site = new Site({
        kind: "kestro",
        title: vu.name || vu.server,
        settings: () => this.settings(),
        forward: () => this.site.origin,
        log,
      });
      this.kestroSites.set(key, site);
      await site.listen();
      log(`web interface of a Kestro Vu on ${site.origin}`);
    }
    return { kind: "grant", url: site.grant(typeof args.path === "string" ? args.path : "/") };
  }

  // The browser page of a Kestro account sign-in started with "kestro-login".
  accountPages() {
    return {
      page: (request, response, url, site) => {
        const pending = this.kestro.isLoginPending(url.searchParams.get("request"));
        site.html(response, pending ? 200 : 404, render(pending ? "account.html" : "account-done.html", {
          name: this.name, request: url.searchParams.get("request") || "",
          message: "This sign-in request is no longer valid.",
        }));
      },
      complete: (request, response, site, body) => {
        const requestId = new URLSearchParams(body).get("request");
        const done = this.kestro.completeLogin(this.settings(), requestId);
        site.html(response, done ? 200 : 404, render("account-done.html", {
          name: this.name,
          message: done ? "Vu is signed in to Kestro. You can close this page." : "This sign-in request is no longer valid.",
        }));
      },
    };
  }

  async stop(why) {
    if (this.stopping) return;
    this.stopping = true;
    log(`stopping (${why})`);
    for (const connection of this.connections) connection.destroy();
    const closing = [];
    if (this.commands) closing.push(new Promise((resolve) => this.commands.close(() => resolve())));
    if (this.site) closing.push(this.site.close());
    for (const site of this.kestroSites.values()) closing.push(site.close());
    await Promise.race([Promise.all(closing), sleep(2000)]);
    if (this.ownsSocket) fs.rmSync(this.socket, { force: true });
    removeOwnPidFile(this.pidFile);
    log("stopped");
    process.exit(0);
  }
}

function removeOwnPidFile(file) {
  try {
    if (Number.parseInt(fs.readFileSync(file, "utf8"), 10) === process.pid) fs.rmSync(file, { force: true });
  } catch {}
}

// Whether `pid` is a live server process of this program (not some other process that reused the pid).
function isServerProcess(pid) {
  if (!Number.isInteger(pid) || pid <= 0) return false;
  try {
    const argv = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
    return argv.some((arg) => arg.endsWith("vu-drem.js")) && argv.includes("serve");
  } catch {
    return false;
  }
}

async function serve({ home, name }) {
  const server = new VuServer({ home, name });
  try {
    await server.run();
  } catch (error) {
    log(`the Vu server did not start: ${error.message}`);
    if (server.ownsSocket) fs.rmSync(server.socket, { force: true });
    removeOwnPidFile(server.pidFile);
    process.exit(1);
  }
}

module.exports = { serve, isServerProcess, log };
