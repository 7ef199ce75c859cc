/*
 * Builds the two scripts that carry a page's messages and dialogs out to the host, and reads the
 * stamp that comes back with a dialog. The page's script and the isolated one share the document
 * but not their JavaScript objects, so they talk through DOM events whose detail is JSON text.
 * Dispatching an event is synchronous, which lets a dialog's answer return before the page's call
 * ends. The event names and the fields of the notes are a contract between both scripts, and the
 * drag script listens to the same notes.
 */
#include "platform/gtk/GtkPageScripts.h"

#include "base/Json.h"

namespace vu::gtkpage {

// The body is encoded twice: postMessage({a: 1}) becomes the text {"a":1}, which is then a string
// field of the note. Undefined, and values JSON cannot express such as a function, arrive as
// "null". For a dialog, `answer` is cleared, the event is dispatched, and the isolated world's
// reply has filled it by the time `hand` returns; if nothing replied, the engine's own dialog is
// called. The names are inserted as a JSON array, which takes care of quotes in them.
std::string pageWorldScript(const std::vector<std::string>& handlerNames)
{
    // The builtins are taken before any page script runs, so a page that replaces them later only loses
    // its own messages and dialogs.
    return R"JS((() => {
  const names = )JS" + compactJson(Json(handlerNames)) + R"JS(;
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get;
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const target = document;
  const hand = (type, detail) => apply(dispatch, target, [new Custom(type, { detail: stringify(detail) })]);
  const handlers = {};
  for (const name of names) {
    handlers[name] = Object.freeze({
      postMessage(body) {
        const text = stringify(body === undefined ? null : body);
        hand("__vuFrameNote", { kind: "message", handler: name, body: text === undefined ? "null" : text });
      },
    });
  }
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers: Object.freeze(handlers) }),
    configurable: false, enumerable: false, writable: false,
  });
  // The isolated world raises each dialog, marked with its frame, and hands the answer back.
  let answer;
  apply(listen, target, ["__vuDialogAnswer", (event) => { answer = apply(detailOf, event, []); }, true]);
  for (const type of ["alert", "confirm", "prompt"]) {
    const original = window[type];
    window[type] = function (message, preset) {
      let text = "";
      let value = "";
      try { text = message === undefined ? "" : toText(message); } catch {}
      try { value = preset === undefined ? "" : toText(preset); } catch {}
      answer = undefined;
      hand("__vuDialog", { type, message: text, preset: value });
      if (typeof answer !== "string") return apply(original, window, [text, value]);
      let read = null;
      try { read = parse(answer); } catch {}
      if (type === "alert") return undefined;
      if (type === "confirm") return !!(read && read.answer);
      return read && typeof read.answer === "string" ? read.answer : null;
    };
  }
})();)JS";
}

std::optional<MarkedDialog> readMarkedDialog(const std::string& text, const std::string& dialogMark)
{
    // An empty mark is refused, as it would match the start of every text.
    if (dialogMark.empty() || text.compare(0, dialogMark.size(), dialogMark) != 0)
        return std::nullopt;
    // The stamp is JSON written without line breaks, so the first break after the mark ends it;
    // later ones belong to the page's message.
    const auto end = text.find('\n', dialogMark.size());
    if (end == std::string::npos)
        return std::nullopt;
    // With mark "M", the text M{"main":true}, a line break and "Hi" gives the frame {"main":true}
    // and the message "Hi".
    return MarkedDialog { text.substr(dialogMark.size(), end - dialogMark.size()), text.substr(end + 1) };
}

std::string frameWorldScript(const std::string& dialogMark)
{
    // Listeners sit in the capture phase, ahead of the page's handlers on the elements themselves.
    // A click looks through the composed path, so one on an image inside a link still finds the
    // link. `aimed` falls back to the base element's target: no target under a base of "_blank"
    // gives "new", "_parent" in a frame directly below the top gives "main", and a named frame
    // gives "unknown". An alert returns undefined, which is sent as null so that the reply still
    // has an answer field.
    return R"JS((() => {
  const post = (note) => window.webkit.messageHandlers.)JS" + std::string(kFrameHandler) + R"JS(.postMessage(note);
  const frame = () => ({ main: window === window.top, origin: String(globalThis.origin) });
  const mark = )JS" + compactJson(Json(dialogMark)) + R"JS(;
  const raise = { alert: window.alert, confirm: window.confirm, prompt: window.prompt };
  document.addEventListener("__vuFrameNote", (event) => {
    let note;
    try { note = JSON.parse(event.detail); } catch { return; }
    if (!note || note.kind !== "message") return;
    post({ kind: note.kind, handler: String(note.handler ?? ""), body: String(note.body ?? "null"), frame: frame() });
  }, true);
  // A dialog raised here carries its frame in its text, after a mark the page cannot know: the host tells it
  // from one the page raised some other way, which it shows as from no trusted frame.
  document.addEventListener("__vuDialog", (event) => {
    let asked;
    try { asked = JSON.parse(event.detail); } catch { return; }
    if (!asked || (asked.type !== "alert" && asked.type !== "confirm" && asked.type !== "prompt")) return;
    const text = mark + JSON.stringify(frame()) + "\n" + String(asked.message ?? "");
    const answer = asked.type === "prompt" ? raise.prompt.call(window, text, String(asked.preset ?? ""))
                                           : raise[asked.type].call(window, text);
    document.dispatchEvent(new CustomEvent("__vuDialogAnswer",
                                           { detail: JSON.stringify({ answer: answer === undefined ? null : answer }) }));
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
  const clicked = (event) => {
    const link = event.composedPath().find((n) => n instanceof Element && n.matches("a[href], area[href]"));
    if (!link || typeof link.href !== "string") return;
    // isTrusted, read in this world, tells the user's own click from one a script dispatched.
    post({ kind: "link", href: link.href, target: aimed(link.target), download: link.hasAttribute("download"),
           trusted: event.isTrusted === true, frame: frame() });
  };
  window.addEventListener("click", clicked, true);
  // The middle button opens a link in a new window, and clicks nothing.
  window.addEventListener("auxclick", (event) => { if (event.button === 1) clicked(event); }, true);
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
