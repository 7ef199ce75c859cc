"use strict";
// Where a Vu server keeps its data, and the rules for server names and socket paths.

const path = require("node:path");

// sun_path holds 108 bytes on Linux, one of them the terminating NUL.
const LONGEST_SOCKET_PATH = 107;

function isVuName(name) {
  return typeof name === "string" && /^[a-z0-9][a-z0-9_-]{0,31}$/.test(name);
}

function vusFolder(home) {
  return path.join(home, "Library", "Application Support", "Vu", "vus");
}

function dataDirectory(home, name) {
  return path.join(vusFolder(home), name);
}

function socketPath(dataDir) {
  return path.join(dataDir, "server.sock");
}

function logPath(dataDir) {
  return path.join(dataDir, "server.log");
}

function pidPath(dataDir) {
  return path.join(dataDir, "server.pid");
}

// The problem with a socket path, or null when it fits a Unix socket address.
function socketPathProblem(socket) {
  const bytes = Buffer.byteLength(socket, "utf8");
  if (bytes <= LONGEST_SOCKET_PATH) return null;
  return `the socket path ${socket} is ${bytes} bytes, longer than the ${LONGEST_SOCKET_PATH} a Unix socket address holds`;
}

module.exports = {
  LONGEST_SOCKET_PATH, isVuName, vusFolder, dataDirectory, socketPath, logPath, pidPath, socketPathProblem,
};
