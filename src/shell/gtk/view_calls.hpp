#pragma once

// The two things the backend asks of a web view's page beside loading it: running a script for
// its result, and a PNG snapshot. The window's own script evaluation and snapshot and the
// WebDriver host's are both made of these. Main thread only; each `done` runs once, on the main
// thread, later.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace quorvane::gtk {

// A script run as the body of an async function; what it returns is awaited.
// Written with designated initializers: the source address and the world are both strings, and
// one put in the other's place would still compile.
struct PageScript {
  std::string body = {};
  // The function's parameters, each a string, by name.
  std::vector<std::pair<std::string, std::string>> string_args = {};
  // The source address its errors and stack traces name; empty: none.
  std::string source_uri = {};
  // The script world it runs in; empty: the page's own. Another world sees the same document
  // but none of the page's script values, and the page sees nothing of it.
  std::string world = {};
};

// What a script gave back, unparsed so that an object keeps the page's key order: a string as
// the string itself, any other value as its JSON text ("null" for undefined, and for what JSON
// cannot write).
struct ScriptValue {
  bool is_string = false;
  std::string text;
};

struct ScriptFailure {
  std::string message;
  // WebKit gave no result at all, rather than the script's exception: what happens when the
  // page's web process goes away under the call.
  bool no_result = false;
};

using ScriptDone = std::move_only_function<void(std::expected<ScriptValue, ScriptFailure>)>;
void run_page_script(WebKitWebView* view, const PageScript& script, ScriptDone done);

// Evaluates the expression `script` in `world` (empty: the page's own) and gives its value. Unlike
// a function that awaits, an expression is answered even when a navigation replaces its document
// right after.
void evaluate_page_expression(WebKitWebView* view, const std::string& script, const std::string& world,
                              ScriptDone done);

// The script world of the WebDriver host's own reads of the page (the title, where a navigation
// is): the page's scripts can neither see nor change what is kept there.
inline constexpr const char* kWebDriverWorld = "quorvane-webdriver";
// The source address the WebDriver host's script calls in the page's own world name in their
// errors and stack traces.
inline constexpr const char* kWebDriverCallSource = "quorvane-webdriver";

// A part of the visible page, in the page's CSS pixels.
struct SnapshotClip {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// PNG bytes of the visible part of the page, or of `clip` within it; else the error text.
using SnapshotDone = std::move_only_function<void(std::expected<std::string, std::string>)>;
void snapshot_png(WebKitWebView* view, std::optional<SnapshotClip> clip, SnapshotDone done);

}  // namespace quorvane::gtk
