"use strict";
// The server page: a few sections with their own history, the host bridge, and the record of what the
// bridge received and posted (kept in window.vuHostMessages and sent to "/_vu-drem/host-messages").
(() => {
  const TOKEN_KEY = "vu.sign-in";
  const APPEARANCE_KEY = "vu.appearance";
  const body = document.body;
  const vuName = body.dataset.vu;
  const signInRequired = body.dataset.signIn === "required";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vuHost;

  const record = (window.vuHostMessages = { received: [], sent: [] });
  let unsent = { received: [], sent: [] };
  let flushing = null;
  function flush() {
    flushing = null;
    const batch = unsent;
    unsent = { received: [], sent: [] };
    if (batch.received.length + batch.sent.length === 0) return;
    fetch("/_vu-drem/host-messages", {
      method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(batch), keepalive: true,
    }).catch(() => {});
  }
  function remember(side, message) {
    record[side].push(message);
    unsent[side].push(message);
    if (!flushing) flushing = setTimeout(flush, 50);
  }

  function appearance() {
    const kept = localStorage.getItem(APPEARANCE_KEY);
    return kept === "light" || kept === "dark" ? kept : "system";
  }

  function showAppearance(preference) {
    if (preference === "system") delete document.documentElement.dataset.appearance;
    else document.documentElement.dataset.appearance = preference;
    for (const input of document.querySelectorAll('input[name="appearance"]')) input.checked = input.value === preference;
  }

  function length(value) {
    return Math.min(100000, Math.max(0, value));
  }

  function controlAt(point) {
    if (typeof point.x !== "number" || typeof point.y !== "number") return null;
    const hit = document.elementFromPoint(point.x, point.y);
    const control = hit && hit.closest("a, button, input, textarea, select, label, [draggable=true]");
    if (!control) return null;
    const r = control.getBoundingClientRect();
    const x = length(r.left), y = length(r.top);
    return { x, y, width: length(r.right - x), height: length(r.bottom - y) };
  }

  function applyValues(values) {
    const style = document.documentElement.style;
    const px = (v) => `${Number.isFinite(v) ? v : 0}px`;
    if (values.insets) {
      style.setProperty("--inset-top", px(values.insets.top));
      style.setProperty("--inset-left", px(values.insets.left));
      style.setProperty("--inset-right", px(values.insets.right));
    }
    if (values.titlebarArea) {
      style.setProperty("--titlebar-x", px(values.titlebarArea.x));
      style.setProperty("--titlebar-height", px(values.titlebarArea.y + values.titlebarArea.height));
    }
    style.setProperty("--titlebar-inset-right", px(values.titlebarAreaInsetRight));
  }

  const SECTIONS = { "/": "Home", "/activity": "Activity", "/files": "Files", "/settings": "Settings" };
  function key() {
    return location.pathname + location.search + location.hash;
  }
  function render() {
    const view = bridge.isSignedOut ? "signed-out" : Object.hasOwn(SECTIONS, location.pathname) ? location.pathname : "missing";
    for (const section of document.querySelectorAll("[data-view]")) section.hidden = section.dataset.view !== view;
    for (const link of document.querySelectorAll(".nav a")) {
      if (link.getAttribute("href") === location.pathname) link.setAttribute("aria-current", "page");
      else link.removeAttribute("aria-current");
    }
    document.title = `${SECTIONS[location.pathname] || "Not found"} — ${vuName}`;
  }
  function go(route) {
    if (route !== key()) history.pushState(null, "", route);
    render();
    bridge.route(key(), document.title, "push");
  }

  const bridge = VuPageBridge.createPageBridge({
    post: (message) => { if (handler) handler.postMessage(message); },
    record: remember,
    appearance,
    controlAt,
    onValues: applyValues,
    navigate: go,
    fileAddress: (file) => (["notes.md", "report.txt"].includes(file) ? `${location.origin}/api/files/${file}` : null),
    onDrag: (kind) => document.querySelector(".files").classList.toggle("dropping", kind === "over"),
  });
  window.vuBridge = bridge;
  window.addEventListener("vu-host", (event) => bridge.receive(event.detail));

  document.addEventListener("click", (event) => {
    const link = event.target.closest("a[data-route]");
    if (!link || event.metaKey || event.ctrlKey || event.shiftKey) return;
    event.preventDefault();
    go(link.getAttribute("href"));
  });
  window.addEventListener("popstate", () => {
    render();
    bridge.route(key(), document.title, "replace");
  });
  window.addEventListener("pagehide", () => {
    bridge.bye();
    flush();
  });

  for (const item of document.querySelectorAll("[data-file]")) {
    item.addEventListener("dragstart", (event) => {
      event.dataTransfer.setData("text/plain", item.dataset.file);
      bridge.drag([{ file: item.dataset.file, name: item.dataset.file }]);
    });
  }
  for (const input of document.querySelectorAll('input[name="appearance"]')) {
    input.addEventListener("change", () => {
      localStorage.setItem(APPEARANCE_KEY, input.value);
      showAppearance(input.value);
      bridge.appearance(input.value);
    });
  }
  document.getElementById("composer").addEventListener("submit", (event) => {
    event.preventDefault();
    const prompt = document.getElementById("prompt");
    const text = prompt.value.trim();
    if (!text) return;
    const item = document.createElement("li");
    item.innerHTML = '<span class="title"></span><span class="meta">Working · just now</span>';
    item.firstChild.textContent = text;
    document.getElementById("recent").prepend(item);
    prompt.value = "";
  });

  function signOut() {
    bridge.signOut();
    document.getElementById("vu-state").textContent = "Signed out";
    document.getElementById("vu-state").classList.add("off");
    render();
  }
  document.getElementById("sign-out").addEventListener("click", () => {
    const token = localStorage.getItem(TOKEN_KEY);
    localStorage.removeItem(TOKEN_KEY);
    fetch("/_vu-drem/sign-out", { method: "POST", headers: token === null ? {} : { authorization: `Bearer ${token}` } }).catch(() => {});
    signOut();
  });

  async function checkSignIn() {
    if (!signInRequired) return;
    const token = localStorage.getItem(TOKEN_KEY);
    if (token === null) return signOut();
    try {
      const answer = await fetch("/_vu-drem/signed-in", { headers: { authorization: `Bearer ${token}` }, cache: "no-store" });
      if (answer.status === 401) signOut();
    } catch {}
  }

  showAppearance(appearance());
  render();
  bridge.hello();
  checkSignIn();
})();
