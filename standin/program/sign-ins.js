"use strict";
// The owner sign-ins of one site: one-time owner links, and the tokens they are redeemed for.
// Tokens live in memory only, so a restarted server signs every page out, as a real one would.

const crypto = require("node:crypto");

function secret() {
  return crypto.randomBytes(24).toString("base64url");
}

function sameText(a, b) {
  const x = Buffer.from(String(a)), y = Buffer.from(String(b));
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

class SignIns {
  constructor() {
    this.links = new Map(); // link id -> one-time secret
    this.tokens = new Set();
  }

  // The path and fragment of a new owner link; the fragment is the secret the page posts back.
  ownerLink() {
    const id = crypto.randomBytes(9).toString("base64url");
    const token = secret();
    this.links.set(id, token);
    return { path: `/_vu-drem/sign-in/owner/${id}`, fragment: token };
  }

  // A new sign-in token when `token` is the secret of link `id`; the link is used up either way.
  redeem(id, token) {
    const expected = this.links.get(id);
    if (expected === undefined) return null;
    this.links.delete(id);
    return sameText(expected, token) ? this.issue() : null;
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
