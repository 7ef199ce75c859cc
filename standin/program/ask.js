"use strict";
// One request line to a server's command socket and its answer line.

const net = require("node:net");

// Resolves to { answer } with the parsed answer (or { line } when it is not JSON), or to { error } with
// "noVu" (nothing listens), "silent" (no answer in time) or "closed" (hung up without a full line).
function ask(socket, request, timeoutMs = 2000) {
  return new Promise((resolve) => {
    const connection = net.createConnection(socket);
    let buffered = "";
    let settled = false;
    const finish = (result) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      connection.destroy();
      resolve(result);
    };
    const timer = setTimeout(() => finish({ error: "silent" }), timeoutMs);
    connection.setEncoding("utf8");
    connection.on("connect", () => connection.write(JSON.stringify(request) + "\n"));
    connection.on("data", (chunk) => {
      buffered += chunk;
      const end = buffered.indexOf("\n");
      if (end < 0) return;
      const line = buffered.slice(0, end);
      try {
        finish({ answer: JSON.parse(line) });
      } catch {
        finish({ line });
      }
    });
    connection.on("end", () => finish({ error: "closed" }));
    connection.on("error", (error) => {
      const gone = ["ENOENT", "ECONNREFUSED", "ENOTSOCK"].includes(error.code);
      finish({ error: gone ? "noVu" : "closed" });
    });
  });
}

module.exports = { ask };
