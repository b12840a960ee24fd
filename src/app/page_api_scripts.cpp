/*
 * The JavaScript injected into each page to build its global API. The core script wraps the
 * low-level IPC object in invoke, event and window helpers and publishes them as
 * window.__QUORVANE__. Each later script reads that object and attaches one plug-in's namespace to
 * it, so the scripts only work when run in array order. Every call ends in core.invoke with a
 * "plugin:<name>|<command>" string and an argument object, and returns that promise.
 */
#include "app/page_api_scripts.hpp"

namespace quorvane {

namespace {

// Returns early when the API already exists or no IPC bridge is present. listen turns the handler
// into a callback id and resolves to an unlisten function, which drops that callback and then
// removes the listener by the event id the back end returned. once calls unlisten before running
// the handler. Window command names become camelCase keys, e.g. "inner_size" becomes innerSize.
// The property is non-writable and non-configurable, so page code cannot replace it.
constexpr std::string_view kCore = R"JS((function () {
  if (window.__QUORVANE__ || !window.__QUORVANE_IPC__) return;
  var ipc = window.__QUORVANE_IPC__;
  function invoke(command, args) { return ipc.invoke(command, args); }
  function listen(event, handler, options) {
    var target = options && options.target !== undefined ? options.target : undefined;
    var id = ipc.transformCallback(handler);
    return invoke("plugin:event|listen", { event: event, target: target, handler: id }).then(function (eventId) {
      return function () {
        ipc.unregisterCallback(id);
        return invoke("plugin:event|unlisten", { event: event, eventId: eventId });
      };
    });
  }
  function once(event, handler, options) {
    var unlisten;
    var p = listen(event, function (e) { if (unlisten) unlisten(); handler(e); }, options);
    return p.then(function (u) { unlisten = u; return u; });
  }
  function windowCall(cmd) {
    return function (label) { return invoke("plugin:window|" + cmd, label ? { label: label } : {}); };
  }
  var windowApi = {};
  ["title", "inner_size", "outer_size", "inner_position", "outer_position", "scale_factor", "is_focused",
   "is_visible", "is_maximized", "is_minimized", "is_fullscreen", "is_resizable", "is_decorated",
   "current_monitor", "primary_monitor", "available_monitors", "theme", "get_all_windows"].forEach(function (c) {
    windowApi[c.replace(/_([a-z])/g, function (_, x) { return x.toUpperCase(); })] = windowCall(c);
  });
  Object.defineProperty(window, "__QUORVANE__", {
    value: {
      core: { invoke: invoke, transformCallback: ipc.transformCallback, Channel: ipc.Channel },
      app: {
        getVersion: function () { return invoke("plugin:app|version"); },
        getName: function () { return invoke("plugin:app|name"); },
        getIdentifier: function () { return invoke("plugin:app|identifier"); },
        getShellVersion: function () { return invoke("plugin:app|shell_version"); }
      },
      event: {
        listen: listen,
        once: once,
        emit: function (event, payload) { return invoke("plugin:event|emit", { event: event, payload: payload }); },
        emitTo: function (target, event, payload) {
          return invoke("plugin:event|emit_to", { target: target, event: event, payload: payload });
        }
      },
      path: {
        join: function () { return invoke("plugin:path|join", { paths: Array.prototype.slice.call(arguments) }); },
        resolve: function () { return invoke("plugin:path|resolve", { paths: Array.prototype.slice.call(arguments) }); },
        normalize: function (path) { return invoke("plugin:path|normalize", { path: path }); },
        basename: function (path, ext) { return invoke("plugin:path|basename", { path: path, ext: ext }); },
        dirname: function (path) { return invoke("plugin:path|dirname", { path: path }); },
        extname: function (path) { return invoke("plugin:path|extname", { path: path }); },
        isAbsolute: function (path) { return invoke("plugin:path|is_absolute", { path: path }); },
        appDataDir: function () { return invoke("plugin:path|resolve_directory", { directory: 14 }); }
      },
      window: windowApi
    },
    writable: false,
    configurable: false
  });
})();)JS";

// writeText adds a label key only when the options define one.
constexpr std::string_view kClipboard = R"JS((function () {
  var q = window.__QUORVANE__;
  if (!q) return;
  q.clipboardManager = {
    writeText: function (text, opts) {
      var args = { text: text };
      if (opts && opts.label !== undefined) args.label = opts.label;
      return q.core.invoke("plugin:clipboard-manager|write_text", args);
    },
    readText: function () { return q.core.invoke("plugin:clipboard-manager|read_text"); }
  };
})();)JS";

// A string second argument is taken as the title, e.g. message("Saved", "Info") sends {message:
// "Saved", title: "Info"}. Keys of an options object are copied in after message, so a "message"
// key there replaces it.
constexpr std::string_view kDialog = R"JS((function () {
  var q = window.__QUORVANE__;
  if (!q) return;
  q.dialog = {
    open: function (options) { return q.core.invoke("plugin:dialog|open", { options: options || {} }); },
    save: function (options) { return q.core.invoke("plugin:dialog|save", { options: options || {} }); },
    message: function (message, options) {
      var o = typeof options === "string" ? { title: options } : (options || {});
      var args = { message: String(message) };
      Object.keys(o).forEach(function (k) { args[k] = o[k]; });
      return q.core.invoke("plugin:dialog|message", args);
    }
  };
})();)JS";

// Each level function sends a fixed number, from trace 1 to error 5, and converts the message to a
// string first.
constexpr std::string_view kLog = R"JS((function () {
  var q = window.__QUORVANE__;
  if (!q) return;
  function log(level) {
    return function (message) { return q.core.invoke("plugin:log|log", { level: level, message: String(message) }); };
  }
  q.log = { trace: log(1), debug: log(2), info: log(3), warn: log(4), error: log(5) };
})();)JS";

// exit sends 0 for a missing or falsy code; relaunch uses the back end's restart command.
constexpr std::string_view kProcess = R"JS((function () {
  var q = window.__QUORVANE__;
  if (!q) return;
  q.process = {
    exit: function (code) { return q.core.invoke("plugin:process|exit", { code: code || 0 }); },
    relaunch: function () { return q.core.invoke("plugin:process|restart"); }
  };
})();)JS";

// A Store holds only the resource id from load or getStore and sends it as rid on every call. Only
// get, has, delete and set add the key, and only set adds the value. get receives a pair and
// returns its first element only when the second is truthy: [5, true] gives 5, and [5, false]
// gives undefined.
constexpr std::string_view kStore = R"JS((function () {
  var q = window.__QUORVANE__;
  if (!q) return;
  function Store(rid) { this.rid = rid; }
  ["get", "set", "has", "delete", "clear", "reset", "keys", "values", "entries", "length", "reload", "save"]
    .forEach(function (cmd) {
      Store.prototype[cmd] = function (key, value) {
        var args = { rid: this.rid };
        if (cmd === "get" || cmd === "has" || cmd === "delete" || cmd === "set") args.key = key;
        if (cmd === "set") args.value = value;
        var p = q.core.invoke("plugin:store|" + cmd, args);
        return cmd === "get" ? p.then(function (pair) { return pair[1] ? pair[0] : undefined; }) : p;
      };
    });
  q.store = {
    load: function (path, options) {
      return q.core.invoke("plugin:store|load", { path: path, options: options || {} })
        .then(function (rid) { return new Store(rid); });
    },
    getStore: function (path) {
      return q.core.invoke("plugin:store|get_store", { path: path })
        .then(function (rid) { return rid === null ? null : new Store(rid); });
    }
  };
})();)JS";

// check sends the options object itself as the arguments. downloadAndInstall wraps onEvent in a
// core Channel, so the back end can call it through that channel.
constexpr std::string_view kUpdater = R"JS((function () {
  var q = window.__QUORVANE__;
  if (!q) return;
  q.updater = {
    check: function (options) { return q.core.invoke("plugin:updater|check", options || {}); },
    downloadAndInstall: function (rid, onEvent) {
      var channel = new q.core.Channel(onEvent);
      return q.core.invoke("plugin:updater|download_and_install", { rid: rid, onEvent: channel });
    }
  };
})();)JS";

}  // namespace

// kCore must stay at index 0. A plug-in script placed before it would find no object and leave its
// namespace undefined.
const std::array<std::string_view, 7> kPageApiScripts{kCore, kClipboard, kDialog, kLog, kProcess, kStore, kUpdater};

}  // namespace quorvane
