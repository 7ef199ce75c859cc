"use strict";
// One web interface of a server, on its own 127.0.0.1 port: the server's own page (kind "local"), or the
// page of a Kestro server that the account reaches (kind "kestro"), which only answers with a view cookie.

const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { SignIns, secret } = require("./sign-ins");

const PAGE_DIR = path.join(__dirname, "page");
const ASSETS = {
  "bridge.js": "text/javascript; charset=utf-8",
  "page.js": "text/javascript; charset=utf-8",
  "owner.js": "text/javascript; charset=utf-8",
  "page.css": "text/css; charset=utf-8",
};
const FILES = {
  "notes.md": "# Notes\n\n- Ask the team about the release plan.\n- Tidy the shared folder.\n",
  "report.txt": "Weekly report\n\nAll agents answered within their limits this week.\n",
};
const VIEW_COOKIE = "vu-view";
const MESSAGES_KEPT = 1000;
const BODY_LIMIT = 256 * 1024;

const templates = new Map();
function template(name) {
  if (!templates.has(name)) templates.set(name, fs.readFileSync(path.join(PAGE_DIR, name), "utf8"));
  return templates.get(name);
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
}

function render(name, values) {
  return template(name).replace(/\{\{(\w+)\}\}/g, (_, key) => escapeHtml(values[key] ?? ""));
}

function isPageRoute(pathname) {
  return !pathname.startsWith("/_vu-drem/") && !pathname.startsWith("/_p4/") && !pathname.startsWith("/api/");
}

function cookies(request) {
  const out = {};
  for (const part of (request.headers.cookie || "").split(";")) {
    const at = part.indexOf("=");
    if (at > 0) out[part.slice(0, at).trim()] = part.slice(at + 1).trim();
  }
  return out;
}

// The bearer token of a request, "" for an empty one (a client may trim "Bearer " to "Bearer"), or null
// when the request carries no authorization at all.
function bearer(request) {
  const header = request.headers.authorization;
  if (header === undefined) return null;
  const match = /^Bearer(?: (.*))?$/.exec(header);
  return match ? match[1] || "" : "";
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on("data", (chunk) => {
      size += chunk.length;
      if (size > BODY_LIMIT) {
        reject(new Error("too large"));
        request.destroy();
      } else {
        chunks.push(chunk);
      }
    });
    request.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    request.on("error", reject);
  });
}

class Site {
  // `settings()` answers the current settings; `forward()` the origin whose "/vu/forward" page a Kestro
  // page sends a browser without a view cookie to; `account` serves the Kestro sign-in pages (local only).
  constructor({ kind, title, settings, forward, account, log }) {
    this.kind = kind;
    this.title = title;
    this.settings = settings;
    this.forward = forward;
    this.account = account;
    this.log = log;
    this.signIns = new SignIns();
    this.grants = new Set();
    this.viewCookies = new Set();
    this.messages = { received: [], sent: [] };
    this.port = 0;
    this.server = http.createServer((request, response) => {
      this.handle(request, response).catch((error) => {
        this.log(`http: ${request.method} failed: ${error.message}`);
        if (!response.headersSent) this.send(response, 500, "text/plain; charset=utf-8", "Something went wrong.\n");
        else response.destroy();
      });
    });
    this.server.keepAliveTimeout = 2000;
  }

  listen() {
    return new Promise((resolve, reject) => {
      this.server.once("error", reject);
      this.server.listen(0, "127.0.0.1", () => {
        this.port = this.server.address().port;
        resolve(this.port);
      });
    });
  }

  close() {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  get origin() {
    return `http://127.0.0.1:${this.port}`;
  }

  ownerLink() {
    const { path: linkPath, fragment } = this.signIns.ownerLink();
    return `${this.origin}${linkPath}#${fragment}`;
  }

  // A one-time grant address for a window of this (Kestro) site; "path" is where a browser lands.
  grant(route) {
    const id = secret();
    this.grants.add(id);
    return `${this.origin}/_vu-drem/view-grant?grant=${id}&path=${encodeURIComponent(route || "/")}`;
  }

  send(response, status, type, body, headers = {}) {
    response.writeHead(status, {
      "content-type": type,
      "cache-control": "no-store",
      "x-content-type-options": "nosniff",
      ...headers,
    });
    response.end(body);
  }

  json(response, status, value) {
    this.send(response, status, "application/json", JSON.stringify(value));
  }

  html(response, status, body) {
    this.send(response, status, "text/html; charset=utf-8", body, {
      "content-security-policy": "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'",
    });
  }

  hasViewCookie(request) {
    return this.viewCookies.has(cookies(request)[VIEW_COOKIE]);
  }

  async handle(request, response) {
    const url = new URL(request.url, this.origin);
    const route = url.pathname;
    const method = request.method;

    if (route === "/_vu-drem/host-messages") return this.hostMessages(request, response);
    if (this.kind === "kestro") {
      if (route === "/_vu-drem/view-grant" && method === "GET") return this.viewGrant(request, response, url);
      if (!this.hasViewCookie(request)) {
        if (method === "GET" && isPageRoute(route) && this.forward()) {
          const target = `${this.forward()}/vu/forward?path=${encodeURIComponent(route + url.search)}`;
          return this.send(response, 302, "text/plain; charset=utf-8", "", { location: target });
        }
        return this.send(response, 403, "text/plain; charset=utf-8", "This Vu is opened from the Vu app.\n");
      }
    }

    if (method === "GET") {
      if (route === "/_vu-drem/signed-in") return this.signedIn(request, response);
      if (route === "/_vu-drem/sign-in/owner/") return this.html(response, 200, render("owner.html", { name: this.title }));
      if (route.startsWith("/_vu-drem/assets/")) return this.asset(response, route.slice("/_vu-drem/assets/".length));
      if (route === "/_vu-drem/account/sign-in" && this.account) return this.account.page(request, response, url, this);
      if (route === "/vu/forward" && this.kind === "local") return this.html(response, 200, render("forward.html", {}));
      if (route.startsWith("/api/files/")) return this.file(response, route.slice("/api/files/".length));
      if (!isPageRoute(route)) return this.json(response, 404, { error: "not found" });
      const settings = this.settings();
      const signIn = settings.signIn && settings.signIn.required === false ? "optional" : "required";
      return this.html(response, 200, render("index.html", { name: this.title, kind: this.kind, signIn }));
    }
    if (method === "POST") {
      if (route === "/_vu-drem/sign-in/owner/") return this.redeem(request, response);
      if (route === "/_vu-drem/sign-in/kestro/" && this.kind === "kestro") return this.kestroSignIn(request, response);
      if (route === "/_vu-drem/sign-out") {
        this.signIns.revoke(bearer(request));
        return this.send(response, 204, "text/plain", "");
      }
      if (route === "/_vu-drem/account/sign-in" && this.account) return this.account.complete(request, response, this, await readBody(request));
    }
    return this.json(response, method === "GET" || method === "POST" ? 404 : 405, { error: "not found" });
  }

  // The sign-in document: for the app's token check a bearer credential gets 200 or 401; a plain
  // navigation gets the document in which the app runs its sign-in scripts.
  signedIn(request, response) {
    const token = bearer(request);
    if (token === null) return this.html(response, 200, render("signed-in.html", { name: this.title }));
    const check = (this.settings().signIn || {}).check || "ok";
    if (check === "fail") return this.json(response, 500, { error: "the sign-in check failed" });
    const valid = check !== "refuse" && this.signIns.isValid(token);
    return this.json(response, valid ? 200 : 401, { signedIn: valid });
  }

  async redeem(request, response) {
    const mode = (this.settings().signIn || {}).redeem || "ok";
    let token;
    try {
      token = JSON.parse(await readBody(request)).token;
    } catch {
      return this.json(response, 400, { error: "no sign-in" });
    }
    if (mode === "fail") return this.json(response, 500, { error: "the sign-in failed" });
    const signIn = mode === "refuse" ? null : this.signIns.redeem(token);
    if (signIn === null) return this.json(response, 403, { error: "this sign-in link is not valid" });
    return this.json(response, 200, mode === "noToken" ? {} : { token: signIn });
  }

  kestroSignIn(request, response) {
    const mode = (this.settings().signIn || {}).redeem || "ok";
    if (mode === "fail") return this.json(response, 500, { error: "the sign-in failed" });
    if (mode === "refuse") return this.json(response, 403, { error: "this sign-in is not valid" });
    return this.json(response, 200, mode === "noToken" ? {} : { token: this.signIns.issue() });
  }

  // A grant is traded once for a view cookie: 204 for the app; a browser that follows the grant address
  // itself (it carries "path") is sent on to its page.
  viewGrant(request, response, url) {
    const rules = { status: 204, cookie: true, fetchMetadata: true, reusable: false, ...(this.settings().grant || {}) };
    const id = url.searchParams.get("grant");
    const navigates = request.headers["sec-fetch-mode"] === "navigate" && request.headers["sec-fetch-dest"] === "document";
    if (!this.grants.has(id) || (rules.fetchMetadata && !navigates)) {
      return this.send(response, 403, "text/plain; charset=utf-8", "This grant is not valid.\n");
    }
    if (!rules.reusable) this.grants.delete(id);
    const headers = {};
    if (rules.cookie) {
      const value = secret();
      this.viewCookies.add(value);
      headers["set-cookie"] = `${VIEW_COOKIE}=${value}; Path=/; HttpOnly; SameSite=Lax`;
    }
    const landing = url.searchParams.get("path");
    if (rules.status === 204 && landing !== null && landing.startsWith("/") && !landing.startsWith("//")) {
      return this.send(response, 302, "text/plain; charset=utf-8", "", { ...headers, location: landing });
    }
    return this.send(response, rules.status, "text/plain; charset=utf-8", "", headers);
  }

  // What the page's bridge recorded: the host messages it received and the messages it posted.
  async hostMessages(request, response) {
    if (request.method === "GET") return this.json(response, 200, this.messages);
    if (request.method === "DELETE") {
      this.messages = { received: [], sent: [] };
      return this.send(response, 204, "text/plain", "");
    }
    if (request.method !== "POST" || !(request.headers["content-type"] || "").startsWith("application/json")) {
      return this.json(response, 405, { error: "not allowed" });
    }
    let batch;
    try {
      batch = JSON.parse(await readBody(request));
    } catch {
      return this.json(response, 400, { error: "no JSON" });
    }
    for (const side of ["received", "sent"]) {
      if (!Array.isArray(batch && batch[side])) continue;
      this.messages[side].push(...batch[side]);
      this.messages[side].splice(0, Math.max(0, this.messages[side].length - MESSAGES_KEPT));
    }
    return this.send(response, 204, "text/plain", "");
  }

  asset(response, name) {
    if (!Object.hasOwn(ASSETS, name)) return this.json(response, 404, { error: "not found" });
    return this.send(response, 200, ASSETS[name], template(name));
  }

  file(response, name) {
    if (!Object.hasOwn(FILES, name)) return this.json(response, 404, { error: "not found" });
    return this.send(response, 200, "application/octet-stream", FILES[name], {
      "content-disposition": `attachment; filename="${name}"`,
    });
  }
}

module.exports = { Site, readBody, render, isPageRoute, VIEW_COOKIE, FILES };
