"use strict";
// The page's side of the host bridge, run under Node: what it posts, and how it answers the host.

const assert = require("node:assert/strict");
const path = require("node:path");
const { test } = require("node:test");
const { PAYLOAD, PROGRAM } = require("./support");

const { createPageBridge } = require(path.join(PAYLOAD, path.dirname(PROGRAM), "page", "bridge.js"));

// The exact members of each message kind the page may post; any other set is malformed to the app.
const MEMBERS = {
  hello: ["appearance", "kind", "version"],
  ready: ["kind", "sequence", "version"],
  appearance: ["kind", "preference", "version"],
  bye: ["kind", "version"],
  pointer: ["ask", "control", "kind", "sequence", "version"],
  route: ["entry", "key", "kind", "title", "version"],
  signedOut: ["kind", "sequence", "version"],
  drag: ["files", "kind", "version"],
  download: ["ask", "kind", "url", "version"],
};

function page(overrides = {}) {
  const posted = [];
  const recorded = { received: [], sent: [] };
  const bridge = createPageBridge({
    post: (message) => {
      assert.deepEqual(Object.keys(message).sort(), MEMBERS[message.kind], `members of ${message.kind}`);
      assert.equal(message.version, 1);
      posted.push(message);
    },
    record: (side, message) => recorded[side].push(message),
    appearance: () => "dark",
    controlAt: (at) => (at.x < 100 ? { x: 10, y: 4, width: 80, height: 24 } : null),
    ...overrides,
  });
  const take = () => posted.splice(0).map(({ version, ...rest }) => rest);
  return { bridge, take, recorded };
}

const hostHello = (sequence) => ({ version: 1, kind: "hello", sequence, values: {}, capabilities: ["pointer", "signIn", "fileDrag", "route"] });

test("the page says hello, answers hello and values with ready, and pointer queries with the control", () => {
  const { bridge, take, recorded } = page();
  bridge.hello();
  assert.deepEqual(take(), [{ kind: "hello", appearance: "dark" }]);
  bridge.receive({ version: 1, kind: "pointer", ask: 1, at: { x: 5, y: 5 } });
  assert.deepEqual(take(), [], "a pointer query before any hello has no sequence to answer with");

  bridge.receive(hostHello(4));
  bridge.receive({ version: 1, kind: "values", sequence: 5, values: {} });
  bridge.receive({ version: 1, kind: "pointer", ask: 2, at: { x: 5, y: 5 } });
  bridge.receive({ version: 1, kind: "pointer", ask: 3, at: null });
  bridge.receive({ version: 1, kind: "pointer", ask: 4, at: { x: 500, y: 5 } });
  assert.deepEqual(take(), [
    { kind: "ready", sequence: 4 },
    { kind: "ready", sequence: 5 },
    { kind: "pointer", sequence: 5, ask: 2, control: { x: 10, y: 4, width: 80, height: 24 } },
    { kind: "pointer", sequence: 5, ask: 3, control: null },
    { kind: "pointer", sequence: 5, ask: 4, control: null },
  ]);
  for (const ignored of [{ version: 2, kind: "hello", sequence: 9 }, { version: 1, kind: "hello", sequence: 0 }, null, "hello"]) {
    bridge.receive(ignored);
  }
  assert.deepEqual(take(), []);
  assert.equal(recorded.received.length, 10, "every host message is recorded, the ignored ones too");
  assert.equal(recorded.sent.length, 6);
});

test("a signed-out page says so now, or after its ready to the next hello", () => {
  const early = page();
  early.bridge.signOut();
  assert.deepEqual(early.take(), []);
  early.bridge.receive(hostHello(7));
  early.bridge.receive({ version: 1, kind: "values", sequence: 8, values: {} });
  early.bridge.receive(hostHello(9));
  assert.deepEqual(early.take(), [
    { kind: "ready", sequence: 7 }, { kind: "signedOut", sequence: 7 },
    { kind: "ready", sequence: 8 },
    { kind: "ready", sequence: 9 }, { kind: "signedOut", sequence: 9 },
  ]);

  const late = page();
  late.bridge.receive(hostHello(2));
  late.take();
  late.bridge.signOut();
  assert.deepEqual(late.take(), [{ kind: "signedOut", sequence: 2 }]);
});

test("navigation, downloads, routes, drags, appearance and bye", () => {
  const navigated = [];
  const dragged = [];
  const { bridge, take } = page({
    navigate: (key) => navigated.push(key),
    fileAddress: (file) => (file === "notes.md" ? "http://127.0.0.1:1/api/files/notes.md" : null),
    onDrag: (kind, at) => dragged.push([kind, at]),
  });
  bridge.receive({ version: 1, kind: "navigate", key: "/files", entry: "push" });
  bridge.receive({ version: 1, kind: "download", ask: 3, file: "notes.md" });
  bridge.receive({ version: 1, kind: "download", ask: 4, file: "gone" });
  bridge.receive({ version: 1, kind: "over", at: null });
  bridge.receive({ version: 1, kind: "drop", at: { x: 1, y: 2 } });
  bridge.route("/files", "x".repeat(300), "push");
  bridge.route("", "empty", "push");
  bridge.drag([{ file: "notes.md", name: "notes.md" }]);
  bridge.drag([]);
  bridge.appearance("light");
  bridge.bye();
  assert.deepEqual(navigated, ["/files"]);
  assert.deepEqual(dragged, [["over", null], ["drop", { x: 1, y: 2 }]]);
  assert.deepEqual(take(), [
    { kind: "download", ask: 3, url: "http://127.0.0.1:1/api/files/notes.md" },
    { kind: "download", ask: 4, url: null },
    { kind: "route", key: "/files", title: "x".repeat(256), entry: "push" },
    { kind: "drag", files: [{ file: "notes.md", name: "notes.md" }] },
    { kind: "appearance", preference: "light" },
    { kind: "bye" },
  ]);
});
