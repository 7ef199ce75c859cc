#include "platform/gtk/GtkPageScripts.h"

#include "base/Json.h"

namespace vu::gtkpage {

std::string pageWorldScript(const std::vector<std::string>& handlerNames)
{
    // The builtins are taken before any page script runs, so a page that replaces them later only loses
    // its own messages.
    return R"JS((() => {
  const names = )JS" + compactJson(Json(handlerNames)) + R"JS(;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const toText = String;
  const target = document;
  const hand = (detail) => dispatch.call(target, new Custom("__vuFrameNote", { detail: stringify(detail) }));
  const handlers = {};
  for (const name of names) {
    handlers[name] = Object.freeze({
      postMessage(body) {
        const text = stringify(body === undefined ? null : body);
        hand({ kind: "message", handler: name, body: text === undefined ? "null" : text });
      },
    });
  }
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers: Object.freeze(handlers) }),
    configurable: false, enumerable: false, writable: false,
  });
  for (const type of ["alert", "confirm", "prompt"]) {
    const original = window[type];
    window[type] = function (message) {
      let text = "";
      try { text = message === undefined ? "" : toText(message); } catch {}
      hand({ kind: "dialog", type, message: text });
      return original.apply(window, arguments);
    };
  }
})();)JS";
}

std::string frameWorldScript()
{
    return R"JS((() => {
  const post = (note) => window.webkit.messageHandlers.)JS" + std::string(kFrameHandler) + R"JS(.postMessage(note);
  const frame = () => ({ main: window === window.top, origin: String(globalThis.origin) });
  document.addEventListener("__vuFrameNote", (event) => {
    let note;
    try { note = JSON.parse(event.detail); } catch { return; }
    if (!note || (note.kind !== "message" && note.kind !== "dialog")) return;
    post({ kind: note.kind, handler: String(note.handler ?? ""), body: String(note.body ?? "null"),
           type: String(note.type ?? ""), message: String(note.message ?? ""), frame: frame() });
  }, true);
  const aimed = (name) => {
    const base = document.querySelector("base[target]");
    const t = String(name || (base ? base.target : "") || "").toLowerCase();
    if (t === "" || t === "_self") return window === window.top ? "main" : "embedded";
    if (t === "_top") return "main";
    if (t === "_parent") return window.parent === window.top ? "main" : "embedded";
    if (t === "_blank") return "new";
    return "unknown";
  };
  window.addEventListener("click", (event) => {
    const link = event.composedPath().find((n) => n instanceof Element && n.matches("a[href], area[href]"));
    if (!link || typeof link.href !== "string") return;
    post({ kind: "link", href: link.href, target: aimed(link.target), download: link.hasAttribute("download"),
           frame: frame() });
  }, true);
  window.addEventListener("submit", (event) => {
    const form = event.target;
    if (!(form instanceof HTMLFormElement)) return;
    const by = event.submitter;
    const href = by && by.hasAttribute("formaction") ? by.formAction : form.action;
    const name = by && by.hasAttribute("formtarget") ? by.formTarget : form.target;
    post({ kind: "form", href: String(href), target: aimed(name), download: false, frame: frame() });
  }, true);
})();)JS";
}

} // namespace vu::gtkpage
