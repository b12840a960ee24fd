#pragma once

// Drives the real GTK shell from a test: spin the main context until something holds, evaluate
// scripts in a window, call commands through the page's own bridge, run X tools beside the loop.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "shell/plugin.hpp"

namespace quorvane::testing {

using namespace std::chrono_literals;

// A timeout source on the default main context, taken off when it goes out of scope.
struct SourceRemover {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using ScopedSource = std::unique_ptr<GSource, SourceRemover>;

inline ScopedSource attach_timeout(std::chrono::milliseconds after, GSourceFunc callback, gpointer data) {
  ScopedSource source(g_timeout_source_new(static_cast<guint>(after.count())));
  g_source_set_callback(source.get(), callback, data, nullptr);
  g_source_attach(source.get(), nullptr);
  return source;
}

// How often a wait looks at its condition when no event comes: some conditions change off the main
// loop (another thread, a child process) and wake nothing.
constexpr std::chrono::milliseconds kOffLoopCheck = 5ms;

// Runs the main context until `done` holds. It waits on the context itself, so each event is
// handled as soon as it comes and `done` is looked at after it; the deadline is a source of its own,
// so the wait ends even when nothing else happens.
inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool timed_out = false;
  ScopedSource alarm = attach_timeout(
      timeout,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  ScopedSource tick = attach_timeout(kOffLoopCheck, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done()) {
    if (timed_out || std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

inline void spin_for(std::chrono::milliseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  spin_until([&] { return std::chrono::steady_clock::now() >= end; }, span + 1s);
}

// Evaluates `body` as an async function body in the window and waits for its value.
inline std::expected<nlohmann::json, std::string> eval(ShellWindow& window, const std::string& body,
                                                       std::chrono::milliseconds timeout = 20s) {
  // Shared with the callback, which may still come after a time-out.
  auto result = std::make_shared<std::optional<std::expected<nlohmann::json, std::string>>>();
  window.evaluate_with_result(body, [result](std::expected<nlohmann::json, std::string> r) { *result = std::move(r); });
  if (!spin_until([&] { return result->has_value(); }, timeout)) return std::unexpected(std::string("timed out"));
  return std::move(**result);
}

// Waits until the window's document is loaded and the bridge is in place.
inline bool wait_for_page(ShellWindow& window, std::chrono::milliseconds timeout = 30s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto r = eval(window, "return document.readyState === 'complete' && !!window.__QUORVANE_IPC__;", 5s);
    if (r && *r == true) return true;
    spin_for(50ms);
  }
  return false;
}

// Waits until the document at an address starting with `prefix` has loaded with the bridge.
inline bool wait_for_document(ShellWindow& window, const std::string& prefix, std::chrono::milliseconds timeout = 30s) {
  return spin_until([&] {
    auto r = eval(window, "return document.readyState === 'complete' && !!window.__QUORVANE_IPC__ && location.href;", 5s);
    return r && r->is_string() && r->get<std::string>().starts_with(prefix);
  }, timeout);
}

// Calls a command through window.__QUORVANE_IPC__: {"ok": value} or {"err": error value}.
inline nlohmann::json invoke(ShellWindow& window, const std::string& command,
                             const nlohmann::json& args = nlohmann::json::object(),
                             std::chrono::milliseconds timeout = 20s) {
  std::string body = "try { const v = await window.__QUORVANE_IPC__.invoke(" + nlohmann::json(command).dump() +
                     ", " + args.dump() +
                     "); return { ok: v === undefined ? null : v }; } catch (e) { return { err: e instanceof Error ? "
                     "'Error: ' + e.message : e }; }";
  auto r = eval(window, body, timeout);
  if (!r) return nlohmann::json{{"harness", r.error()}};
  return *r;
}

// Runs a shell command on another thread while the main loop keeps spinning; its exit status.
inline int run_beside_loop(const std::string& command, std::chrono::milliseconds timeout = 30s) {
  auto future = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
  if (!spin_until([&] { return future.wait_for(0ms) == std::future_status::ready; }, timeout)) return -1;
  return future.get();
}

// Standard output of a shell command.
inline std::string capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace quorvane::testing
