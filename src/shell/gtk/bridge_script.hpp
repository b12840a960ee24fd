#pragma once

#include <string_view>

namespace quorvane::gtk {

// Injected at document start into every page: the page's command client
// `window.__QUORVANE_IPC__.invoke(command, args)`, callbacks the back end can run, and channels.
// A reply arrives as the JSON text {"ok":true,"value":…} or {"ok":false,"error":…}; the call
// resolves with the value or rejects with the error value (an object record or a plain text).
inline constexpr std::string_view kBridgeScript = R"JS((function () {
  if (window.__QUORVANE_IPC__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.quorvane;
  var callbacks = new Map();
  var nextId = 1;
  function transformCallback(fn, once) {
    var id = nextId++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function runCallback(id, payload) {
    var cb = callbacks.get(id);
    if (!cb) return;
    if (cb.once) callbacks.delete(id);
    cb.fn(payload);
  }
  function Channel(onmessage) {
    var self = this;
    this.onmessage = onmessage || function () {};
    this.id = transformCallback(function (m) { self.onmessage(m); });
  }
  Channel.prototype.toJSON = function () { return "__CHANNEL__:" + this.id; };
  function encode(command, args) {
    var m = { cmd: String(command) };
    if (args instanceof ArrayBuffer) m.bytes = Array.from(new Uint8Array(args));
    else if (ArrayBuffer.isView(args))
      m.bytes = Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    else m.args = args === undefined || args === null ? {} : args;
    return JSON.stringify(m);
  }
  function invoke(command, args) {
    if (!handler) return Promise.reject("the command bridge is not available");
    var text;
    try { text = encode(command, args); } catch (e) { return Promise.reject(String(e)); }
    return handler.postMessage(text).then(function (reply) {
      var r = JSON.parse(reply);
      if (r.ok) return r.value;
      throw r.error;
    });
  }
  Object.defineProperty(window, "__QUORVANE_IPC__", {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback,
      Channel: Channel
    }),
    writable: false,
    configurable: false
  });
})();)JS";

}  // namespace quorvane::gtk
