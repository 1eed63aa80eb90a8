// The two scripts of the page call path, both injected into the top frame
// only, at document start.
//
// The engine cannot tell which frame sent a script message, and a handler in
// the page's world would be visible in every frame. So the message handler
// lives in a private script world that only the top frame's bridge script
// sees; the page reaches that bridge through DOM events on its own document,
// which no other frame's document carries.
#pragma once

#include <cstddef>
#include <string_view>

#include "shell/page_call.h"

namespace plenovar::shell::gtk {

inline constexpr std::string_view kBridgeWorldName = "plenovar-bridge";
inline constexpr std::string_view kBridgeHandlerName = "plenovarInvoke";

// The answer to a call that the program could not take: the bridge gives it
// when the engine answers a call without the program's answer (the engine
// sends an empty one for a call whose reception failed, or whose answer was
// dropped).
inline constexpr std::string_view kCallNotTaken = "a page call cannot be taken now";

// Runs in the private world: forwards each request (a JSON text) to the
// handler with the address of the document it runs in, and dispatches the
// handler's answer (a JSON text) back. The address is the caller's identity:
// the page cannot change it (its own scripts do not reach this world), and
// it stays this document's while the webview already shows the address of
// the next page. A request longer than the shell reads is cut just past the
// limit: the shell still sees that it is too long and answers it, and the
// rest never crosses into the program. Every call is answered: one that the
// engine answers without a text gets the refusal above, under the id that
// the invoke entry writes first in each request.
inline constexpr std::string_view kBridgeScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.plenovarInvoke;
  const doc = document;
  const OwnCustomEvent = CustomEvent;
  const stringify = JSON.stringify;
  const limit = 1048576;
  const notTaken = 'a page call cannot be taken now';
  const leadingId = /^\{"id":(\d{1,15})[,}]/;
  doc.addEventListener('plenovar-invoke-request', (event) => {
    if (!(event instanceof OwnCustomEvent) || typeof event.detail !== 'string') return;
    const answer = (text) =>
      doc.dispatchEvent(new OwnCustomEvent('plenovar-invoke-reply', { detail: text }));
    const detail = event.detail;
    const request = detail.length > limit ? detail.slice(0, limit + 1) : detail;
    const notAnswered = () => {
      const id = leadingId.exec(request);
      if (id) answer(stringify({ id: Number(id[1]), ok: false, error: notTaken }));
    };
    handler.postMessage({ url: doc.URL, request }).then(
      (text) => (typeof text === 'string' ? answer(text) : notAnswered()), notAnswered);
  });
  // The two worlds' scripts run in no fixed order: announce this bridge now,
  // and again to an entry that starts later and asks.
  const announce = () => doc.dispatchEvent(new OwnCustomEvent('plenovar-bridge-ready'));
  doc.addEventListener('plenovar-bridge-hello', announce);
  announce();
})();
)JS";

// The script is hashed for the pages' policy as written, so its limit is
// written out; this keeps it the shell's.
constexpr std::size_t stated_limit(std::string_view script) {
  constexpr std::string_view kStatement = "const limit = ";
  std::size_t value = 0;
  for (auto at = script.find(kStatement) + kStatement.size();
       at < script.size() && script[at] >= '0' && script[at] <= '9'; ++at)
    value = value * 10 + static_cast<std::size_t>(script[at] - '0');
  return value;
}
static_assert(stated_limit(kBridgeScript) == kMaxPageCallBytes);

// The bridge's own refusal is the shell's text, byte for byte.
constexpr std::string_view stated_refusal(std::string_view script) {
  constexpr std::string_view kStatement = "const notTaken = '";
  auto start = script.find(kStatement) + kStatement.size();
  return script.substr(start, script.find('\'', start) - start);
}
static_assert(stated_refusal(kBridgeScript) == kCallNotTaken);

// Runs in the page's world: the invoke entry. Errors reject with the text
// itself so that String(error) is exactly the system's message.
inline constexpr std::string_view kInvokeScript = R"JS((() => {
  if (window.__PLENOVAR__) return;
  const doc = document;
  const pending = new Map();
  let nextId = 1;
  // Calls made before the bridge has announced itself wait for it.
  let bridgeReady = false;
  const queued = [];
  const onReply = (event) => {
    if (typeof event.detail !== 'string') return;
    let answer;
    try { answer = JSON.parse(event.detail); } catch (_) { return; }
    const waiting = pending.get(answer.id);
    if (!waiting) return;
    pending.delete(answer.id);
    if (answer.ok) waiting.resolve(answer.value); else waiting.reject(answer.error);
  };
  // document.open() takes every listener of the page's world off the
  // document, this one too (the private world's stay: measured). It is put
  // back when the document's children go, before any answer can arrive, and
  // again with each call; a second add of the same listener changes nothing.
  const listen = () => doc.addEventListener('plenovar-invoke-reply', onReply);
  new MutationObserver(listen).observe(doc, { childList: true });
  const send = (detail) => {
    listen();
    doc.dispatchEvent(new CustomEvent('plenovar-invoke-request', { detail }));
  };
  doc.addEventListener('plenovar-bridge-ready', () => {
    if (bridgeReady) return;
    bridgeReady = true;
    queued.splice(0).forEach(send);
  });
  doc.dispatchEvent(new CustomEvent('plenovar-bridge-hello'));
  listen();
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    let detail;
    try {
      detail = JSON.stringify({ id, command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      reject(String(error));
      return;
    }
    pending.set(id, { resolve, reject });
    if (bridgeReady) send(detail); else queued.push(detail);
  });
  Object.defineProperty(window, '__PLENOVAR__', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

}  // namespace plenovar::shell::gtk
