/*
 * Builds the script injected into the page and the small scripts that push events into it.
 * bridge_script splices kBridgeHandlerName between the two halves, so the handler name sits inside
 * a quoted JS property. The injected script defines window.__KESTRUN_EVENT__, and
 * event_delivery_script only emits calls to that function, so it works only on a page where the
 * bridge script has already run. The early return on window.__SHELL__ keeps a second run from
 * replacing the listeners map.
 */
#include "app/shell/bridge_script.h"

#include <string>

#include "app/shell/bridge_request.h"

namespace kestrun::shell {

namespace {

// The script up to the handler's name, and from there on.
constexpr const char* kScriptHead = R"JS((() => {
  'use strict';
  if (window.__SHELL__) return;
  const handler = window.webkit.messageHandlers[')JS";
// Properties made with defineProperty and only a value are neither writable nor configurable, and
// each namespace is frozen, so page scripts cannot swap __SHELL__ or __KESTRUN_EVENT__. deliver
// walks a copy of the listeners, so a handler that unlistens mid-delivery does not disturb the
// loop, and one handler throwing is logged without stopping the rest. emit copies its payload
// through JSON (undefined becomes null) and delivers on a later microtask, never through native
// code. alert returns at once and swallows failures.
constexpr const char* kScriptTail = R"JS('];
  const post = handler.postMessage.bind(handler);
  const asText = (e) => typeof e === 'string' ? e : String((e && e.message) || e);

  // Sends one request; resolves with its value or rejects with its error text.
  const request = (op, fields) => {
    let message;
    try {
      message = JSON.stringify(Object.assign({ op }, fields));
    } catch (e) {
      return Promise.reject(asText(e));
    }
    return post(message).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    }, (e) => { throw asText(e); });
  };

  const listeners = new Map();
  let nextListener = 1;
  const unlisten = (id) => { listeners.delete(id); };
  const deliver = (event, payload) => {
    for (const entry of Array.from(listeners.values())) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  };
  Object.defineProperty(window, '__KESTRUN_EVENT__', { value: deliver });

  const shell = {
    core: {
      invoke: (cmd, args) => request('invoke', { cmd, args: args === undefined ? {} : args }),
    },
    event: {
      listen: (event, handler) => {
        if (typeof handler !== 'function') return Promise.reject('listen: the handler must be a function');
        const id = nextListener++;
        listeners.set(id, { event: String(event), handler });
        return Promise.resolve(() => unlisten(id));
      },
      unlisten: (unlistenFn) => {
        if (typeof unlistenFn === 'function') unlistenFn();
        return Promise.resolve();
      },
      emit: (event, payload) => {
        let copy = null;
        try {
          copy = payload === undefined ? null : JSON.parse(JSON.stringify(payload));
        } catch (e) {
          return Promise.reject(asText(e));
        }
        return Promise.resolve().then(() => deliver(String(event), copy));
      },
    },
    dialog: {
      open: (options) => request('dialog.open', { options: options === undefined ? null : options }),
      save: (options) => request('dialog.save', { options: options === undefined ? null : options }),
      message: (text) => request('dialog.message', { text: String(text) }),
    },
    opener: {
      openPath: (path) => request('opener.openPath', { path }),
      openUrl: (url) => request('opener.openUrl', { url }),
    },
  };
  for (const part of Object.values(shell)) Object.freeze(part);
  Object.defineProperty(window, '__SHELL__', { value: Object.freeze(shell) });

  window.alert = function alert(text) {
    request('dialog.message', { text: arguments.length === 0 ? '' : String(text) }).catch(() => {});
  };
})();
)JS";

}  // namespace

// The function-local static is built on the first call only (C++ makes that initialisation
// thread-safe) and lives until exit, so the returned reference and its c_str stay valid.
const std::string& bridge_script() {
  static const std::string script = std::string(kScriptHead) + kBridgeHandlerName + kScriptTail;
  return script;
}

// The event name is quoted with json_text, so quotes in it stay inside the string literal, but
// payload_json is pasted verbatim and must already be valid JSON; empty becomes null. Example:
// "job.done" with {"id":1} gives window.__KESTRUN_EVENT__("job.done",{"id":1});
std::string event_delivery_script(std::string_view event, std::string_view payload_json) {
  std::string script = "window.__KESTRUN_EVENT__(";
  script += json_text(event);
  script += ',';
  script += payload_json.empty() ? std::string_view("null") : payload_json;
  script += ");";
  return script;
}

}  // namespace kestrun::shell
