"use strict";
// Test settings: a JSON object in "$HOME/.vu-standin.json" that makes the program and its servers slow,
// silent, wrong or broken on purpose. It is read anew on every use, so a test can change a running
// server's behaviour by rewriting the file. Environment variables are not used: they may not survive the
// login shell that starts the program.

const fs = require("node:fs");
const path = require("node:path");

const FILE_NAME = ".vu-standin.json";

class SettingsError extends Error {}

function settingsPath(home) {
  return path.join(home, FILE_NAME);
}

function isPlainObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// Objects merge member by member; anything else in `over` replaces what `base` holds.
function merge(base, over) {
  if (!isPlainObject(base) || !isPlainObject(over)) return over === undefined ? base : over;
  const out = { ...base };
  for (const [key, value] of Object.entries(over)) out[key] = merge(base[key], value);
  return out;
}

// The settings for the server `name`: the top level, with the object under "vus" → name merged over it.
// A missing file is no settings; a file that is not a JSON object throws a SettingsError.
function readSettings(home, name) {
  const file = settingsPath(home);
  let text;
  try {
    text = fs.readFileSync(file, "utf8");
  } catch (error) {
    if (error.code === "ENOENT") return {};
    throw new SettingsError(`the stand-in settings ${file} cannot be read: ${error.code || error.message}`);
  }
  let all;
  try {
    all = JSON.parse(text);
  } catch (error) {
    throw new SettingsError(`the stand-in settings ${file} are not JSON: ${error.message}`);
  }
  if (!isPlainObject(all)) throw new SettingsError(`the stand-in settings ${file} are not a JSON object`);
  const { vus, ...common } = all;
  return isPlainObject(vus) && isPlainObject(vus[name]) ? merge(common, vus[name]) : common;
}

// A member as a list of names, with `true` meaning every name.
function namesIn(value, name) {
  if (value === true) return true;
  return Array.isArray(value) && value.includes(name);
}

function milliseconds(value) {
  return Number.isFinite(value) && value > 0 ? value : 0;
}

module.exports = { FILE_NAME, SettingsError, settingsPath, readSettings, merge, namesIn, milliseconds, isPlainObject };
