/*
 * Serves the page-side automation commands under the webdriver plug-in name, and adds two scripts
 * to each page: the WebDriver atoms, and a script that attaches the commands to the page API and
 * reports uncaught errors through log_frontend. Page log lines are escaped, printed to standard
 * error and kept in a bounded list under mutex_. Server state comes from note_server_listening and
 * note_server_session_probe and sits in one process-wide record that debug_plugin reads. execute
 * hands the script to the target window and answers later, from the window's result callback.
 */
#include "shell/webdriver/automation_plugin.hpp"

#include <deque>
#include <iostream>
#include <mutex>
#include <string>

#include "shell/permissions.hpp"
#include "shell/webdriver/atoms_script.hpp"
#include "shell/webdriver/page_reply.hpp"

namespace quorvane::webdriver {

namespace {

using Json = nlohmann::json;

// Keeps only the newest 200 page messages; pushing the 201st drops the oldest.
constexpr std::size_t kKeptMessages = 200;
// The cap is counted in input bytes, before escaping, so the output can be up to four times
// longer.
constexpr std::size_t kLongestMessage = 8 * 1024;

// A page's message goes to a terminal: control characters (escape sequences among them) are
// written as \xNN, and the text is cut at a sane length.
std::string printable(std::string_view text) {
  std::string out;
  const auto shown = text.substr(0, kLongestMessage);
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    // Example: ESC (0x1b) becomes \x1b, since 0x1b >> 4 is 1 and 0x1b & 15 is 11, or b. Bytes 0x80
    // and above pass through unchanged.
    if (byte < 0x20 || byte == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  // The ellipsis marks text that was cut, so a reader can tell it from a message that ended there.
  if (shown.size() < text.size()) out += "…";
  return out;
}

// Attaches the automation commands to the global page API when it is there, and forwards the
// page's uncaught errors to log_frontend.
constexpr std::string_view kAutomationPageScript = R"JS((function () {
  var q = window.__QUORVANE__;
  if (!q || q.webdriver) return;
  function call(command, args) { return q.core.invoke("plugin:webdriver|" + command, args || {}); }
  q.webdriver = {
    debug: function () { return call("debug_plugin"); },
    execute: function (script, args, label) {
      var a = { script: script, args: args || [] };
      if (label !== undefined) a.label = label;
      return call("execute", a);
    },
    activeWindowLabel: function () { return call("get_active_window_label"); },
    windowStates: function () { return call("get_window_states"); },
    listWindows: function () { return call("list_windows"); },
    log: function (level, message) { return call("log_frontend", { level: level, message: String(message) }); }
  };
  function report(message) { call("log_frontend", { level: "error", message: message }).catch(function () {}); }
  window.addEventListener("error", function (e) {
    report(String(e.message) + (e.filename ? " (" + e.filename + ":" + e.lineno + ")" : ""));
  });
  window.addEventListener("unhandledrejection", function (e) {
    var r = e.reason;
    report("unhandled rejection: " + (r && r.message ? r.message : String(r)));
  });
})();)JS";

// A port of -1 means no server is listening. has_session stays empty until the server hands over a
// probe.
struct ServerInfo {
  std::mutex mutex;
  int port = -1;
  std::function<bool()> has_session;
};

// A function-local static, created on first use and shared by every plug-in instance and by both
// note_ functions.
ServerInfo& server_info() {
  static ServerInfo info;
  return info;
}

Json window_state(const ShellWindow& w) {
  const auto outer = w.outer_rect();
  return Json{{"label", w.label()},       {"title", w.title()},           {"url", w.url()},
              {"x", outer.x},             {"y", outer.y},                 {"width", outer.width},
              {"height", outer.height},   {"scaleFactor", w.scale_factor()}, {"visible", w.is_visible()},
              {"focused", w.is_focused()}, {"maximized", w.is_maximized()}, {"minimized", w.is_minimized()},
              {"fullscreen", w.is_fullscreen()}};
}

class AutomationPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kWebDriverPluginName); }

  // The commands below reach windows only through this host pointer, which starts out null.
  std::expected<void, std::string> init(PluginHost& host) override {
    host_ = &host;
    return {};
  }

  std::vector<std::string> page_scripts() const override {
    return {std::string(kWebDriverAtoms), std::string(kAutomationPageScript)};
  }

  // Returns false only for a command name it does not know. A refusal or rejection still counts as
  // handled and returns true.
  bool invoke(PluginCall& call) override {
    const auto& c = call.command;
    if (c == "list_windows") {
      Json labels = Json::array();
      for (const auto& w : host_->windows()) labels.push_back(w->label());
      call.reply.resolve(labels);
    } else if (c == "get_active_window_label") {
      Json label = nullptr;
      const auto windows = host_->windows();
      for (const auto& w : windows) {
        if (w->is_focused()) {
          label = w->label();
          break;
        }
      }
      // With no focused window this falls back to the first one, and to null when there are no
      // windows.
      if (label.is_null() && !windows.empty()) label = windows.front()->label();
      call.reply.resolve(label);
    } else if (c == "get_window_states") {
      Json states = Json::array();
      for (const auto& w : host_->windows()) states.push_back(window_state(*w));
      call.reply.resolve(states);
    } else if (c == "log_frontend") {
      log_frontend(call);
    } else if (c == "debug_plugin") {
      debug_plugin(call);
    } else if (c == "execute") {
      execute(call);
    } else {
      return false;
    }
    return true;
  }

 private:
  void log_frontend(PluginCall& call) {
    const auto message = call.args.find("message");
    if (message == call.args.end() || !message->is_string()) {
      call.reply.refuse("invalid args `message` for command `log_frontend`: expected a string");
      return;
    }
    std::string level = "info";
    // A missing or non-string level is treated as info. Both level and message are escaped, so the
    // stored record and the printed line carry the same text.
    if (auto l = call.args.find("level"); l != call.args.end() && l->is_string()) level = printable(l->get<std::string>());
    const std::string text = printable(message->get_ref<const std::string&>());
    const std::string line = "[page " + level + "] " + text;
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(Json{{"level", level}, {"message", text}, {"window", call.window_label}});
      // The oldest record leaves inside the same lock as the push, so the list never holds more
      // than kKeptMessages.
      if (messages_.size() > kKeptMessages) messages_.pop_front();
    }
    // The line is written after the lock is released, so output to standard error does not hold up
    // other users of mutex_.
    std::cerr << line << '\n';
    call.reply.resolve(nullptr);
  }

  void debug_plugin(PluginCall& call) {
    Json server{{"listening", false}, {"port", nullptr}, {"session", false}};
    {
      auto& info = server_info();
      std::lock_guard lock(info.mutex);
      if (info.port >= 0) {
        server["listening"] = true;
        server["port"] = info.port;
      }
      // An empty probe leaves session false. A set probe is called while info.mutex is held.
      if (info.has_session) server["session"] = info.has_session();
    }
    Json windows = Json::array();
    for (const auto& w : host_->windows()) windows.push_back(w->label());
    Json recent = Json::array();
    {
      // The two locks are taken one after the other and never together.
      std::lock_guard lock(mutex_);
      for (const auto& m : messages_) recent.push_back(m);
    }
    call.reply.resolve(Json{{"plugin", name()}, {"server", server}, {"windows", windows}, {"messages", recent}});
  }

  void execute(PluginCall& call) {
    const auto script = call.args.find("script");
    if (script == call.args.end() || !script->is_string()) {
      call.reply.refuse("invalid args `script` for command `execute`: expected a string");
      return;
    }
    Json args = Json::array();
    // A missing or null args becomes an empty array. Any other value that is not an array is
    // refused.
    if (auto a = call.args.find("args"); a != call.args.end() && !a->is_null()) {
      if (!a->is_array()) {
        call.reply.refuse("invalid args `args` for command `execute`: expected an array");
        return;
      }
      args = *a;
    }
    std::string label = call.window_label;
    if (auto l = call.args.find("label"); l != call.args.end() && l->is_string()) label = l->get<std::string>();
    auto window = host_->window(label);
    if (!window) {
      call.reply.reject(Json{{"error", "no such window"}, {"message", "no window labelled " + label}});
      return;
    }
    const Json request{{"op", "execute"},
                       {"args", {{"script", *script}, {"args", args}, {"async", false}}},
                       {"timeout", 30'000}};
    // Replacing bad UTF-8 with U+FFFD lets dump succeed on any script text instead of throwing.
    const Json request_text = request.dump(-1, ' ', false, Json::error_handler_t::replace);
    // request_text is a JSON string, so dumping it again turns the request into a quoted, escaped
    // JavaScript literal. argsJson therefore holds the JSON text, not an object.
    std::string body = "const argsJson = " + request_text.dump() + ";\n" + std::string(kWebDriverAtomsCall);
    // The reply moves into the callback, so the answer is sent whenever the window reports back,
    // after invoke has already returned true.
    auto answer = [reply = std::move(call.reply)](std::expected<Json, std::string> outcome) mutable {
      if (!outcome) {
        reply.reject(Json{{"error", "javascript error"}, {"message", outcome.error()}});
        return;
      }
      // The page writes its reply as JSON text; the value goes on as that text, so the caller sees
      // the page's objects with their keys in the page's order.
      const std::string_view text =
          outcome->is_string() ? std::string_view(outcome->get_ref<const std::string&>()) : std::string_view();
      // A result that is not a string goes on as empty text, and read_page_reply decides the error
      // for it.
      auto value = read_page_reply(text);
      if (!value) {
        reply.reject(Json{{"error", value.error().error}, {"message", value.error().message}});
        return;
      }
      reply.resolve(std::move(*value));
    };
    window->evaluate_with_result(std::move(body), std::move(answer));
  }

  PluginHost* host_ = nullptr;
  std::mutex mutex_;
  std::deque<Json> messages_;
};

}  // namespace

std::unique_ptr<Plugin> make_automation_plugin() { return std::make_unique<AutomationPlugin>(); }

// Called by the server side. From then on debug_plugin reports this port as listening.
void note_server_listening(int port) {
  auto& info = server_info();
  std::lock_guard lock(info.mutex);
  info.port = port;
}

// Replaces any earlier probe. debug_plugin calls it to report whether a session is live.
void note_server_session_probe(std::function<bool()> has_session) {
  auto& info = server_info();
  std::lock_guard lock(info.mutex);
  info.has_session = std::move(has_session);
}

}  // namespace quorvane::webdriver
