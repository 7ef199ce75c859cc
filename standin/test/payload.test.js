"use strict";
// The built runtime payload meets the rules by which the app verifies its copy of it.

const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const { PAYLOAD, PROGRAM } = require("./support");

const REQUIRED = ["build.json", "node/bin/node", PROGRAM];

// Manifest lines as the app reads them; throws with the 1-based line number of the first bad one.
function readManifest(text) {
  const entries = new Map();
  const lines = text.split("\n");
  lines.forEach((line, index) => {
    const number = index + 1;
    if (line === "") {
      assert.equal(number, lines.length, `line ${number} is empty`);
      return;
    }
    const first = line.indexOf(" ");
    const second = first < 0 ? -1 : line.indexOf(" ", first + 1);
    assert.ok(second > 0, `line ${number} has fewer than three fields`);
    const [digest, size, file] = [line.slice(0, first), line.slice(first + 1, second), line.slice(second + 1)];
    assert.match(digest, /^[0-9a-f]{64}$/, `line ${number}: digest`);
    assert.match(size, /^[0-9]+$/, `line ${number}: size`);
    assert.ok(!file.startsWith("/") && file.split("/").every((c) => c !== "" && c !== "." && c !== ".."), `line ${number}: path ${file}`);
    assert.ok(!entries.has(file), `line ${number}: ${file} listed twice`);
    entries.set(file, { size: Number(size), digest });
  });
  for (const file of REQUIRED) assert.ok(entries.has(file), `the manifest lacks ${file}`);
  return entries;
}

function walk(root, prefix = "") {
  const out = [];
  for (const entry of fs.readdirSync(path.join(root, prefix), { withFileTypes: true })) {
    const relative = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) out.push(...walk(root, relative));
    else out.push({ relative, isFile: entry.isFile() });
  }
  return out;
}

test("the payload's MANIFEST lists every file with its size and SHA-256", () => {
  const text = fs.readFileSync(path.join(PAYLOAD, "MANIFEST"), "utf8");
  assert.ok(!text.includes("\r"), "lines end with LF only");
  assert.ok(text.endsWith("\n"));
  const entries = readManifest(text);
  const remaining = new Set(entries.keys());
  assert.ok(!remaining.has("MANIFEST"), "the manifest lists itself");
  for (const { relative, isFile } of walk(PAYLOAD)) {
    if (relative === "MANIFEST") continue;
    assert.ok(isFile, `${relative} is not a regular file`);
    const entry = entries.get(relative);
    assert.ok(entry, `${relative} is not listed`);
    const bytes = fs.readFileSync(path.join(PAYLOAD, relative));
    assert.equal(bytes.length, entry.size, `size of ${relative}`);
    assert.equal(crypto.createHash("sha256").update(bytes).digest("hex"), entry.digest, `digest of ${relative}`);
    remaining.delete(relative);
  }
  assert.deepEqual([...remaining], [], "listed files are missing");
});

test("the payload's build record and Node launcher are what the app reads and runs", () => {
  const build = JSON.parse(fs.readFileSync(path.join(PAYLOAD, "build.json"), "utf8"));
  for (const key of ["commit", "committedAt", "node"]) assert.equal(typeof build[key], "string", key);
  assert.match(build.committedAt, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$/);
  assert.ok(!Number.isNaN(Date.parse(build.committedAt)));

  const node = path.join(PAYLOAD, "node/bin/node");
  fs.accessSync(node, fs.constants.X_OK);
  assert.ok(fs.lstatSync(node).isFile());
  const version = childProcess.spawnSync(node, ["--version"], { encoding: "utf8" });
  assert.equal(version.status, 0);
  assert.match(version.stdout, /^v\d+\.\d+\.\d+\n$/);
});
