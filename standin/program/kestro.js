"use strict";
// The Kestro account that a server holds for its user, as far as the app sees it: who is signed in,
// which servers the account lists, and which one a text names. There is no Kestro service behind it; the
// account and its servers come from the settings ("kestro"), or from a small built-in demo account.

const crypto = require("node:crypto");

const DEFAULT_GATEWAY = "https://relay.kestro.example";
const DEMO_ACCOUNT = { organization: "org-personal-4b1d", organizationName: "Personal" };
const DEMO_VUS = [
  { server: "6f1c2a9e-3b7d-4e52-9a1f-0c8d7e6b5a41", name: "atlas", status: "online", hostBridge: true },
  { server: "b2e4d6f8-1a3c-4e5f-8b7d-9c0e2f4a6b8d", name: "ledger", status: "offline", hostBridge: true },
  {
    server: "0d9c8b7a-6f5e-4d3c-2b1a-f0e9d8c7b6a5", name: "harbor", status: "online", hostBridge: true,
    shared: true, organization: { id: "org-friends-77c2", name: "Friends" },
  },
];

class Kestro {
  constructor() {
    this.signedIn = undefined; // undefined: as the settings say; null: signed out here; else the account
    this.logins = new Set(); // pending browser sign-in requests
  }

  config(settings) {
    return settings.kestro && typeof settings.kestro === "object" ? settings.kestro : {};
  }

  enabled(settings) {
    return this.config(settings).enabled !== false;
  }

  account(settings) {
    if (!this.enabled(settings)) return null;
    if (this.signedIn !== undefined) return this.signedIn;
    return this.config(settings).account || null;
  }

  gateway(settings) {
    return this.config(settings).gateway || DEFAULT_GATEWAY;
  }

  listed(settings) {
    const vus = this.config(settings).vus;
    return Array.isArray(vus) ? vus : DEMO_VUS;
  }

  status(settings) {
    const account = this.account(settings);
    if (!account) return { status: this.logins.size > 0 && this.enabled(settings) ? "signingIn" : "signedOut" };
    const { server, name } = this.config(settings);
    const value = { status: "signedIn", organization: account.organization };
    if (server != null) value.server = server;
    if (name != null) value.name = name;
    return value;
  }

  logout() {
    this.signedIn = null;
    this.logins.clear();
    return { status: "signedOut" };
  }

  // `signInAddress(request)` makes the browser address of a sign-in request.
  login(settings, args, signInAddress) {
    if (!this.enabled(settings)) return { status: "notEnabled" };
    if (!args || args.way !== "browser") return { status: "refused" };
    const request = crypto.randomBytes(12).toString("base64url");
    this.logins.add(request);
    return { status: "signingIn", way: "browser", url: signInAddress(request) };
  }

  isLoginPending(request) {
    return this.logins.has(request);
  }

  completeLogin(settings, request) {
    if (!this.logins.delete(request)) return false;
    this.signedIn = this.config(settings).account || DEMO_ACCOUNT;
    return true;
  }

  vus(settings) {
    if (!this.enabled(settings)) return { kind: "notEnabled" };
    const account = this.account(settings);
    if (!account) return { kind: "signedOut" };
    return {
      kind: "vus",
      gateway: this.gateway(settings),
      organization: { id: account.organization, name: account.organizationName || "" },
      vus: this.listed(settings),
    };
  }

  // The listed server that "kestro-open" asks for: a shared one names its organization, an own one not.
  find(settings, server, organization) {
    return this.listed(settings).find((vu) => {
      if (!vu || vu.server !== server) return false;
      return organization === undefined ? !vu.shared : vu.shared && vu.organization && vu.organization.id === organization;
    });
  }

  lookUp(settings, args) {
    const text = args && typeof args.vu === "string" ? args.vu : "";
    const answers = this.config(settings).lookUp;
    if (answers && typeof answers === "object" && answers[text] !== undefined) return answers[text];
    if (!this.enabled(settings)) return { kind: "notClaimed" };
    const vu = this.listed(settings).find((entry) => entry && (entry.server === text || entry.name === text));
    if (!vu) return { kind: "notClaimed" };
    const account = this.account(settings);
    if (!account) return { kind: "signedOut", relay: "vu.kestro" };
    const organization = vu.shared && vu.organization ? vu.organization.id : account.organization;
    return { kind: "vu", relay: "vu.kestro", vu: { gateway: this.gateway(settings), organization, server: vu.server } };
  }
}

module.exports = { Kestro, DEFAULT_GATEWAY, DEMO_ACCOUNT, DEMO_VUS };
