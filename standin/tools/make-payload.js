#!/usr/bin/env node
"use strict";
// Packs the runtime payload: the program, a launcher for the machine's Node, the build record, and the
// manifest of every file, which is written last so that a payload with a manifest is always complete.
//
//   node make-payload.js --program DIR --out DIR --node PATH --repo DIR

const childProcess = require("node:child_process");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");

const PROGRAM_DIR = "vu-drem/node_modules/@mollwick-works/vu-drem";
const PROGRAM_FILE = `${PROGRAM_DIR}/dist/vu-drem.js`;
const NODE_FILE = "node/bin/node";

function options(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith("--") || i + 1 >= argv.length) throw new Error(`unexpected argument ${argv[i]}`);
    out[argv[i].slice(2)] = argv[i + 1];
  }
  for (const key of ["program", "out", "node", "repo"]) if (!out[key]) throw new Error(`--${key} is missing`);
  return out;
}

function shellQuoted(text) {
  return `'${text.replace(/'/g, "'\\''")}'`;
}

function launcher(node) {
  return [
    "#!/bin/sh",
    "# Runs the machine's Node: the one found when the build was configured, else the first on PATH.",
    `node=${shellQuoted(node)}`,
    'if [ -x "$node" ]; then exec "$node" "$@"; fi',
    'exec node "$@"',
    "",
  ].join("\n");
}

function git(repo, args) {
  const result = childProcess.spawnSync("git", ["-C", repo, ...args], { encoding: "utf8" });
  return result.status === 0 ? result.stdout.trim() : null;
}

function internetDateTime(seconds) {
  return new Date(seconds * 1000).toISOString().replace(/\.\d{3}Z$/, "Z");
}

// The last commit that touched the stand-in, marked when its files have changed since.
function buildRecord(repo, programDir, node) {
  const log = git(repo, ["log", "-1", "--format=%H %ct", "--", programDir]);
  let commit = "unknown";
  let committedAt = internetDateTime(0);
  if (log) {
    const [hash, time] = log.split(" ");
    commit = hash;
    committedAt = internetDateTime(Number(time));
    if (git(repo, ["status", "--porcelain", "--", programDir])) commit += "+changes";
  }
  return { commit, committedAt, node: `${process.version} at ${node}` };
}

function copyTree(from, to) {
  fs.mkdirSync(to, { recursive: true });
  for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
    const source = path.join(from, entry.name);
    const target = path.join(to, entry.name);
    if (entry.isDirectory()) copyTree(source, target);
    else if (entry.isFile()) fs.copyFileSync(source, target);
    else throw new Error(`${source} is neither a file nor a folder`);
  }
}

function files(root, prefix = "") {
  const out = [];
  for (const entry of fs.readdirSync(path.join(root, prefix), { withFileTypes: true })) {
    const relative = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) out.push(...files(root, relative));
    else out.push(relative);
  }
  return out;
}

function sha256(file) {
  return crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");
}

// One line per file: digest, size and path, separated by single spaces, each line ending in LF.
function manifest(root) {
  const listed = files(root).filter((file) => file !== "MANIFEST").sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return listed.map((file) => `${sha256(path.join(root, file))} ${fs.statSync(path.join(root, file)).size} ${file}\n`).join("");
}

function main() {
  const o = options(process.argv.slice(2));
  const out = path.resolve(o.out);
  const staging = `${out}.staging-${process.pid}`;
  fs.rmSync(staging, { recursive: true, force: true });

  const packageDir = path.join(staging, PROGRAM_DIR);
  const program = path.resolve(o.program);
  copyTree(program, path.join(packageDir, "dist"));
  fs.renameSync(path.join(packageDir, "dist", "package.json"), path.join(packageDir, "package.json"));
  fs.chmodSync(path.join(staging, PROGRAM_FILE), 0o755);

  fs.mkdirSync(path.join(staging, path.dirname(NODE_FILE)), { recursive: true });
  fs.writeFileSync(path.join(staging, NODE_FILE), launcher(o.node), { mode: 0o755 });
  fs.chmodSync(path.join(staging, NODE_FILE), 0o755);

  const record = buildRecord(path.resolve(o.repo), path.relative(path.resolve(o.repo), program) || ".", o.node);
  fs.writeFileSync(path.join(staging, "build.json"), `${JSON.stringify(record, null, 2)}\n`);
  fs.writeFileSync(path.join(staging, "MANIFEST"), manifest(staging));

  fs.rmSync(out, { recursive: true, force: true });
  fs.renameSync(staging, out);
}

try {
  main();
} catch (error) {
  process.stderr.write(`make-payload: ${error.message}\n`);
  process.exit(1);
}
