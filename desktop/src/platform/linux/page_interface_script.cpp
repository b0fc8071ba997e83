/*
 * Holds the two injected scripts as raw string constants. In the page script, invoke numbers each
 * call, keeps its resolve and reject in a map under that number, and sends the call as a DOM
 * event. The answer event looks the number up, removes it and settles the promise, so an answer
 * for an unknown or already settled number is dropped. The bridge script turns each call event
 * into a postMessage to the host handler. It turns the reply, or a rejected post, back into an
 * answer event under the same number.
 */
#include "platform/linux/page_interface_script.h"

namespace korvo::platform::linux_host {
namespace {

// The page's world. A call goes out as the detail "{id}\n{call JSON}"; an answer comes back as
// {"id", "ok", "json"}, where json is the result's JSON text or the error as a JSON string; an
// event as {"event", "payload"} with the payload's JSON text.
constexpr std::string_view kPageScript = R"JS((() => {
  'use strict';
  const doc = document;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const parse = JSON.parse;
  const stringify = JSON.stringify;

  doc.addEventListener('korvo-host:answer', (event) => {
    if (typeof event.detail !== 'string') return;
    const answer = parse(event.detail);
    const waiting = pending.get(answer.id);
    if (!waiting) return;
    pending.delete(answer.id);
    let value;
    try {
      value = parse(answer.json);
    } catch (error) {
      waiting.reject(String(error));
      return;
    }
    if (answer.ok) waiting.resolve(value); else waiting.reject(value);
  });

  doc.addEventListener('korvo-host:event', (event) => {
    if (typeof event.detail !== 'string') return;
    const message = parse(event.detail);
    const handlers = listeners.get(message.event);
    if (!handlers || handlers.size === 0) return;
    let payload;
    try {
      payload = parse(message.payload);
    } catch (error) {
      return;
    }
    for (const handler of [...handlers]) {
      try {
        handler({event: message.event, payload});
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  });

  const invoke = (name, args) => new Promise((resolve, reject) => {
    let call;
    try {
      call = stringify({name, args: args === undefined ? null : args});
    } catch (error) {
      reject('invalid invoke arguments: ' + String(error));
      return;
    }
    const id = nextId++;
    pending.set(id, {resolve, reject});
    doc.dispatchEvent(new CustomEvent('korvo-host:call', {detail: id + '\n' + call}));
  });

  const listen = (event, handler) => {
    if (typeof handler !== 'function') throw new TypeError('listen needs a handler function');
    let handlers = listeners.get(event);
    if (!handlers) {
      handlers = new Set();
      listeners.set(event, handlers);
    }
    const entry = (message) => handler(message);
    handlers.add(entry);
    return () => { handlers.delete(entry); };
  };

  Object.defineProperty(window, 'korvoHost', {
    value: Object.freeze({invoke, listen}),
    enumerable: true,
  });
})();
)JS";

// The host's world.
constexpr std::string_view kBridgeScript = R"JS((() => {
  'use strict';
  const doc = document;
  const handler = window.webkit.messageHandlers.korvoHostBridge;
  const mainFrame = window === window.top;
  // This document's name for the host; no page script can read it.
  const page = Array.from(crypto.getRandomValues(new Uint32Array(4)),
                          (n) => n.toString(16).padStart(8, '0')).join('');

  const answer = (id, ok, json) => {
    doc.dispatchEvent(new CustomEvent('korvo-host:answer',
                                      {detail: JSON.stringify({id, ok, json})}));
  };

  doc.addEventListener('korvo-host:call', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const split = detail.indexOf('\n');
    if (split < 1) return;
    const id = Number(detail.slice(0, split));
    if (!Number.isSafeInteger(id)) return;
    const call = detail.slice(split + 1);
    handler.postMessage({call, url: location.href, mainFrame, page}).then(
        (reply) => answer(id, reply.ok === true, String(reply.json)),
        (error) => answer(id, false, JSON.stringify(String(error && error.message || error))));
  });

  // The host let the page at `address` hear the event. A document that has taken that page's place
  // meanwhile, on another origin, is not the page the host judged: it hears nothing.
  window.korvoDeliverEvent = (event, payload, address) => {
    const judged = new URL(address);
    if (judged.protocol !== location.protocol || judged.host !== location.host) return;
    doc.dispatchEvent(new CustomEvent('korvo-host:event',
                                      {detail: JSON.stringify({event, payload})}));
  };
})();
)JS";

}  // namespace

// The page script sends an undefined args as null, and arguments that JSON cannot encode reject at
// once without reaching the host. Listen handlers run on a copy of their set, so one that removes
// itself does not disturb the others. A handler that throws is rethrown later from a timer, so the
// rest still run.
std::string_view page_script() { return kPageScript; }
// The bridge script ignores a call whose detail has no id before the newline, or whose id is not a
// safe integer. The document name is 128 random bits written as 32 hex digits. An event is
// delivered only when the protocol and the host, port included, match the allowed address.
std::string_view bridge_script() { return kBridgeScript; }

}  // namespace korvo::platform::linux_host
