"use strict";
// The page's side of the host bridge (version 1): what the page posts to the "vuHost" handler and how it
// answers the host's "vu-host" events. Kept free of the DOM so that it also runs under Node.
(function (root) {
  const VERSION = 1;
  const LONGEST_SEQUENCE = 9007199254740991;

  function isSequence(value) {
    return typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= LONGEST_SEQUENCE;
  }

  function scalars(text) {
    return Array.from(text);
  }

  // options: post(body), record(side, message), appearance(), controlAt(point), onValues(values, message),
  // navigate(key), fileAddress(file), onDrag(kind, point). Every callback but post is optional.
  function createPageBridge(options) {
    const o = options;
    let latest = null; // the sequence of the newest host hello or values message
    let signedOut = false;

    function send(message) {
      const body = { version: VERSION, ...message };
      if (o.record) o.record("sent", body);
      o.post(body);
    }

    function sayReady(sequence) {
      send({ kind: "ready", sequence });
    }

    return {
      get sequence() {
        return latest;
      },

      hello() {
        send({ kind: "hello", appearance: o.appearance ? o.appearance() : "system" });
      },

      receive(message) {
        if (o.record) o.record("received", message);
        if (message === null || typeof message !== "object" || message.version !== VERSION) return;
        switch (message.kind) {
          case "hello":
          case "values":
            if (!isSequence(message.sequence)) return;
            latest = message.sequence;
            if (o.onValues && message.values) o.onValues(message.values, message);
            sayReady(latest);
            if (message.kind === "hello" && signedOut) send({ kind: "signedOut", sequence: latest });
            return;
          case "pointer": {
            if (latest === null || !isSequence(message.ask)) return;
            const control = o.controlAt && message.at ? o.controlAt(message.at) : null;
            send({ kind: "pointer", sequence: latest, ask: message.ask, control: control || null });
            return;
          }
          case "navigate":
            if (typeof message.key === "string" && message.key.startsWith("/") && o.navigate) o.navigate(message.key);
            return;
          case "download": {
            if (!isSequence(message.ask)) return;
            const url = o.fileAddress && typeof message.file === "string" ? o.fileAddress(message.file) : null;
            send({ kind: "download", ask: message.ask, url: url || null });
            return;
          }
          case "over":
          case "drop":
            if (o.onDrag) o.onDrag(message.kind, message.at || null);
            return;
          default:
        }
      },

      // The page's user is not (or no longer) signed in; the host is told now or with its next hello.
      signOut() {
        signedOut = true;
        if (latest !== null) send({ kind: "signedOut", sequence: latest });
      },

      signedIn() {
        signedOut = false;
      },

      get isSignedOut() {
        return signedOut;
      },

      route(key, title, entry) {
        if (scalars(key).length < 1 || scalars(key).length > 2048) return;
        send({ kind: "route", key, title: scalars(title || "").slice(0, 256).join(""), entry });
      },

      appearance(preference) {
        send({ kind: "appearance", preference });
      },

      drag(files) {
        if (files.length >= 1 && files.length <= 100) send({ kind: "drag", files });
      },

      bye() {
        send({ kind: "bye" });
      },
    };
  }

  const api = { createPageBridge, isSequence, VERSION };
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VuPageBridge = api;
})(typeof self !== "undefined" ? self : this);
