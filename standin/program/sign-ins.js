"use strict";
// The owner sign-ins of one site: one-time owner links, and the tokens they are redeemed for.
// Tokens live in memory only, so a restarted server signs every page out, as a real one would.

const crypto = require("node:crypto");

function secret() {
  return crypto.randomBytes(24).toString("base64url");
}

class SignIns {
  constructor() {
    this.links = new Set(); // one-time secrets of the owner links not yet redeemed
    this.tokens = new Set();
  }

  // The path and fragment of a new owner link; the fragment is the one-time secret the page posts back.
  ownerLink() {
    const token = secret();
    this.links.add(token);
    return { path: "/_vu-drem/sign-in/owner/", fragment: token };
  }

  // A new sign-in token when `token` is the secret of an owner link; that link is used up.
  redeem(token) {
    if (typeof token !== "string" || !this.links.delete(token)) return null;
    return this.issue();
  }

  issue() {
    const token = secret();
    this.tokens.add(token);
    return token;
  }

  isValid(token) {
    return typeof token === "string" && this.tokens.has(token);
  }

  revoke(token) {
    this.tokens.delete(token);
  }
}

module.exports = { SignIns, secret };
