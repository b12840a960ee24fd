// The GTK shell, run in-process under Xvfb with the embedded page: bridge, permission check,
// page scheme, plug-ins, windows and exit.
#include "gtk_test_support.hpp"
#include "shell/webdriver/automation_plugin.hpp"

namespace quorvane::shell_test {
namespace {

// Names without a plugin: prefix go to the builder's invoke handler. "fail" rejects with JSON
// text, which arrives at the page as a parsed object. Lookup is case-sensitive, so "Echo" is not
// found, just like "nope".
TEST(GtkShell, ApplicationCommandsResolveRejectAndRefuse) {
  run_shell([](PluginHost&, ShellWindow& w) {
    EXPECT_EQ(invoke(w, "echo", {{"query", "7 1/5"}, {"n", 3}}), json({{"ok", {{"query", "7 1/5"}, {"n", 3}}}}));
    EXPECT_EQ(invoke(w, "fail"),
              json({{"err", {{"code", "no_archive"}, {"message", "no archive loaded"}, {"suggestion", nullptr}}}}));
    EXPECT_EQ(invoke(w, "nope"), json({{"err", "Command nope not found"}}));
    EXPECT_EQ(invoke(w, "Echo"), json({{"err", "Command Echo not found"}}));
    // Raw bytes reach the handler as bytes.
    auto bytes = eval(w, "return await window.__QUORVANE_IPC__.invoke('echo', new Uint8Array([1, 2, 255]));");
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, json({1, 2, 255}));
  });
}

// These commands are refused by the main window's permission set even though the clipboard plug-in
// is registered in test_plugins.
TEST(GtkShell, PermissionSetRefusesUngrantedPluginCommands) {
  run_shell([](PluginHost&, ShellWindow& w) {
    EXPECT_EQ(invoke(w, "plugin:log|log", {{"level", 3}, {"message", "x"}}),
              json({{"err", "Command plugin:log|log not allowed by ACL"}}));
    // These four clipboard commands are refused, while write_text and read_text go through in
    // ClipboardWritesAndReadsText.
    for (const char* cmd : {"read_image", "write_image", "write_html", "clear"}) {
      std::string full = std::string("plugin:clipboard-manager|") + cmd;
      EXPECT_EQ(invoke(w, full), json({{"err", "Command " + full + " not allowed by ACL"}}));
    }
    EXPECT_EQ(invoke(w, "plugin:window|set_title", {{"title", "x"}}),
              json({{"err", "Command plugin:window|set_title not allowed by ACL"}}));
    EXPECT_EQ(invoke(w, "plugin:window|close"), json({{"err", "Command plugin:window|close not allowed by ACL"}}));
    // The title query is allowed while its setter is not.
    EXPECT_EQ(invoke(w, "plugin:window|title"), json({{"ok", "Quorvane"}}));
    // Granted, but its plug-in is not registered here.
    EXPECT_EQ(invoke(w, "plugin:updater|check"), json({{"err", "plugin updater not found"}}));
    // The refused set_title left the window title as it was.
    EXPECT_EQ(w.title(), "Quorvane");
  });
}

// Requests of any other origin are refused by the router (router_test.cpp); here the window never
// shows another origin in the first place.
TEST(GtkShell, TheWindowShowsOnlyTheEmbeddedPage) {
  // Each URL stands for a different kind of target: another scheme, the page's scheme with another
  // host, a local file, and a blank page. navigate_to refuses every one of them with an error.
  run_shell([](PluginHost& host, ShellWindow& w) {
    for (const char* url : {"data:text/html,<p>elsewhere</p>", "quorvane://elsewhere/index.html", "file:///etc/hostname",
                            "about:blank"}) {
      auto refused = w.navigate_to(url);
      ASSERT_FALSE(refused) << url;
      EXPECT_TRUE(refused.error().starts_with("refused to leave the embedded page for ")) << refused.error();
    }
    // The marker lives only in the current document. If any script below replaced the document,
    // the marker would be gone.
    ASSERT_TRUE(eval(w, "window.__marker = 1; return true;"));
    // Navigations started by the page give no error back to the script, so each one is judged by
    // whether the document survives.
    for (const char* script : {"location.href = 'file:///tmp/dropped.txt'", "location.href = 'https://example.com/'",
                               "location.href = 'quorvane://elsewhere/'", "window.open('quorvane://localhost/')"}) {
      ASSERT_TRUE(eval(w, std::string(script) + "; return true;")) << script;
      // This waits long enough for a navigation to have happened before the document is checked.
      testing::spin_for(std::chrono::milliseconds(300));
      // Still the same document, and its bridge still answers.
      EXPECT_EQ(eval(w, "return window.__marker === 1 && location.href;").value_or(json()),
                "quorvane://localhost/index.html")
          << script;
      EXPECT_EQ(invoke(w, "plugin:app|version"), json({{"ok", "0.1.10"}})) << script;
    }
    // window.open created no second window.
    EXPECT_EQ(host.windows().size(), 1u);
  });
}

// Takes one .js and one .css path from the embedded table and fetches them through the page.
// Compares status, content type and byte size with the table, and expects 404 for names the table
// lacks.
TEST(GtkShell, ServesTheEmbeddedPageUnderItsScheme) {
  const PageAssetTable table = generated::embedded_page_assets();
  std::string js, css;
  // When several files share an ending, the last one listed is used.
  for (const auto& e : table.files) {
    if (e.path.ends_with(".js")) js = e.path;
    if (e.path.ends_with(".css")) css = e.path;
  }
  run_shell([&](PluginHost&, ShellWindow& w) {
    EXPECT_EQ(w.url(), "quorvane://localhost/index.html");
    // The fetch runs inside the page, so requests pass through the page's scheme handler. Size
    // counts UTF-8 bytes to match the table's byte size, and head takes 15 characters, the length
    // of "<!doctype html>".
    auto probe = [&](const std::string& url) {
      auto r = eval(w, "const r = await fetch(" + json(url).dump() +
                           "); const t = await r.text(); return { status: r.status, type: r.headers.get('content-type'),"
                           " csp: r.headers.get('content-security-policy'), size: new TextEncoder().encode(t).length, head: t.slice(0, 15) };");
      EXPECT_TRUE(r) << url << ": " << r.error();
      return r ? *r : json();
    };
    auto doc = *table.get("/index.html");
    // Relative URLs resolve against the page. The root, with or without a trailing slash, and the
    // index path all serve index.html with no content-security-policy header.
    for (const char* url : {"/", "/index.html", "quorvane://localhost", "quorvane://localhost/"}) {
      json r = probe(url);
      EXPECT_EQ(r["status"], 200) << url;
      EXPECT_EQ(r["type"], "text/html") << url;
      EXPECT_EQ(r["head"], "<!doctype html>") << url;
      EXPECT_TRUE(r["csp"].is_null()) << url;
    }
    json script = probe(js);
    EXPECT_EQ(script["status"], 200);
    EXPECT_EQ(script["type"], "text/javascript");
    EXPECT_EQ(script["size"], table.get(js)->size());
    EXPECT_EQ(probe(css)["type"], "text/css");
    // Only the first .woff2 file in the table is checked.
    for (const auto& e : table.files) {
      if (!e.path.ends_with(".woff2")) continue;
      json font = probe(std::string(e.path));
      EXPECT_EQ(font["status"], 200);
      EXPECT_EQ(font["type"], "font/woff2");
      break;
    }
    // Lookups are case-sensitive. A directory path, or a name absent from the table, answers 404.
    for (const char* url : {"/INDEX.HTML", "/nope.js", "/assets/", "/assets/index-00000000.js"})
      EXPECT_EQ(probe(url)["status"], 404) << url;
  });
}

TEST(GtkShell, WindowOpensWithThePageRendered) {
  run_shell([](PluginHost&, ShellWindow& w) {
    // The page's start-up asks for the version; its footer shows it.
    ASSERT_TRUE(spin_until([&] {
      auto r = eval(w, "const e = document.querySelector('[data-testid=\"app-version\"]'); return e ? e.textContent : null;");
      return r && r->is_string() && r->get<std::string>().find("0.1.10") != std::string::npos;
    }));
    auto shell = eval(w, "return !!document.querySelector('[data-testid=\"app-shell\"]');");
    EXPECT_EQ(shell.value_or(json()), true);

    // 960 by 780 are the width and height of window "main" in test_config.
    auto inner = w.inner_rect();
    EXPECT_EQ(inner.width, 960);
    EXPECT_EQ(inner.height, 780);
    EXPECT_TRUE(w.is_visible());

    // A snapshot of the rendered page holds more than a blank background.
    std::optional<std::expected<std::string, std::string>> png;
    w.snapshot_png([&](std::expected<std::string, std::string> r) { png = std::move(r); });
    ASSERT_TRUE(spin_until([&] { return png.has_value(); }));
    ASSERT_TRUE(*png) << png->error();
    fs::path file = fs::temp_directory_path() / ("quorvane-snapshot-" + std::to_string(getpid()) + ".png");
    std::ofstream(file, std::ios::binary) << **png;
    // "-format %k" prints the number of distinct colours. Empty output counts as 0, so a missing
    // tool fails the check instead of making stoi throw.
    std::string colours = testing::capture("convert " + file.string() + " -format %k info:");
    fs::remove(file);
    EXPECT_GT(std::stoi(colours.empty() ? "0" : colours), 20) << "snapshot looks blank";
  });
}

// Shrinking to 200 by 200 is held at the 640 by 520 minimum from test_config. Growing to 1200 by
// 1000 is then reported by the window command too.
TEST(GtkShell, WindowKeepsItsMinimumSize) {
  run_shell([](PluginHost& host, ShellWindow& w) {
    auto* window = GTK_WINDOW(w.native_handles().window);
    ASSERT_NE(window, nullptr);
    gtk_window_resize(window, 200, 200);
    testing::spin_for(std::chrono::milliseconds(300));
    auto r = w.inner_rect();
    EXPECT_GE(r.width, 640);
    EXPECT_GE(r.height, 520);
    gtk_window_resize(window, 1200, 1000);
    // The resize is applied asynchronously, so the width is polled for up to three seconds.
    ASSERT_TRUE(spin_until([&] { return w.inner_rect().width == 1200; }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(invoke(w, "plugin:window|inner_size"), json({{"ok", {{"width", 1200}, {"height", 1000}}}}));
    (void)host;
  });
}

// Name, version and identifier come from test_config's identity. Sizes are the configured 960 by
// 780, and "main" is the only window.
TEST(GtkShell, CoreQueries) {
  run_shell([](PluginHost&, ShellWindow& w) {
    EXPECT_EQ(invoke(w, "plugin:app|version"), json({{"ok", "0.1.10"}}));
    EXPECT_EQ(invoke(w, "plugin:app|name"), json({{"ok", "Quorvane"}}));
    EXPECT_EQ(invoke(w, "plugin:app|identifier"), json({{"ok", "com.quorvane.desktop"}}));
    EXPECT_EQ(invoke(w, "plugin:app|supports_multiple_windows"), json({{"ok", true}}));
    EXPECT_EQ(invoke(w, "plugin:app|bundle_type"), json({{"ok", nullptr}}));
    EXPECT_TRUE(invoke(w, "plugin:app|shell_version")["ok"].get<std::string>().starts_with("quorvane-shell 0.1.10"));
    EXPECT_EQ(invoke(w, "plugin:window|get_all_windows"), json({{"ok", {"main"}}}));
    EXPECT_EQ(invoke(w, "plugin:window|is_visible"), json({{"ok", true}}));
    EXPECT_EQ(invoke(w, "plugin:window|is_resizable"), json({{"ok", true}}));
    EXPECT_EQ(invoke(w, "plugin:window|is_fullscreen"), json({{"ok", false}}));
    EXPECT_EQ(invoke(w, "plugin:window|scale_factor"), json({{"ok", 1.0}}));
    EXPECT_EQ(invoke(w, "plugin:window|inner_size"), json({{"ok", {{"width", 960}, {"height", 780}}}}));
    EXPECT_TRUE(invoke(w, "plugin:window|primary_monitor")["ok"].is_object());
    EXPECT_TRUE(invoke(w, "plugin:window|current_monitor")["ok"].is_object());
    // The label argument picks the window, and an unknown label answers an error naming it.
    EXPECT_EQ(invoke(w, "plugin:window|title", {{"label", "other"}}), json({{"err", "window not found: other"}}));
    EXPECT_EQ(invoke(w, "plugin:webview|get_all_webviews"),
              json({{"ok", {{{"windowLabel", "main"}, {"label", "main"}}}}}));
    EXPECT_EQ(invoke(w, "plugin:webview|webview_size"), json({{"ok", {{"width", 960}, {"height", 780}}}}));
    EXPECT_EQ(invoke(w, "plugin:window|internal_toggle_maximize"), json({{"ok", nullptr}}));
    // Granted commands without a meaning here answer an error naming the command.
    EXPECT_EQ(invoke(w, "plugin:menu|new"), json({{"err", "plugin:menu|new is not supported on this platform"}}));
    EXPECT_EQ(invoke(w, "plugin:tray|new"), json({{"err", "plugin:tray|new is not supported on this platform"}}));
    EXPECT_EQ(invoke(w, "plugin:image|new"), json({{"err", "plugin:image|new is not supported on this platform"}}));
    EXPECT_EQ(invoke(w, "plugin:window|activity_name"),
              json({{"err", "plugin:window|activity_name is not supported on this platform"}}));
  });
}

TEST(GtkShell, PathCommands) {
  run_shell([](PluginHost&, ShellWindow& w) {
    // The "../c" part drops "b", giving /a/c/d.txt.
    EXPECT_EQ(invoke(w, "plugin:path|join", {{"paths", {"/a", "b", "../c", "d.txt"}}}), json({{"ok", "/a/c/d.txt"}}));
    // Normalizing removes ".", repeated slashes and the trailing slash.
    EXPECT_EQ(invoke(w, "plugin:path|normalize", {{"path", "/a/./b//c/"}}), json({{"ok", "/a/b/c"}}));
    EXPECT_EQ(invoke(w, "plugin:path|basename", {{"path", "/a/b/settings.json"}}), json({{"ok", "settings.json"}}));
    EXPECT_EQ(invoke(w, "plugin:path|basename", {{"path", "/a/b/settings.json"}, {"ext", ".json"}}),
              json({{"ok", "settings"}}));
    EXPECT_EQ(invoke(w, "plugin:path|dirname", {{"path", "/a/b/settings.json"}}), json({{"ok", "/a/b"}}));
    // The extension comes back without its dot. A name with no extension answers an error.
    EXPECT_EQ(invoke(w, "plugin:path|extname", {{"path", "/a/b/archive.xlsx"}}), json({{"ok", "xlsx"}}));
    EXPECT_TRUE(invoke(w, "plugin:path|extname", {{"path", "/a/b/README"}}).contains("err"));
    EXPECT_EQ(invoke(w, "plugin:path|is_absolute", {{"path", "/a"}}), json({{"ok", true}}));
    EXPECT_EQ(invoke(w, "plugin:path|is_absolute", {{"path", "a"}}), json({{"ok", false}}));
    EXPECT_EQ(invoke(w, "plugin:path|resolve", {{"paths", {"/x", "y"}}}), json({{"ok", "/x/y"}}));
    // Directory number 14 resolves to data_dir(), which is under the per-process XDG_DATA_HOME. An
    // added path is joined to it, a path containing ".." is refused, and an unknown number errors.
    EXPECT_EQ(invoke(w, "plugin:path|resolve_directory", {{"directory", 14}}), json({{"ok", data_dir().string()}}));
    EXPECT_EQ(invoke(w, "plugin:path|resolve_directory", {{"directory", 14}, {"path", "settings.json"}}),
              json({{"ok", (data_dir() / "settings.json").string()}}));
    EXPECT_TRUE(invoke(w, "plugin:path|resolve_directory", {{"directory", 14}, {"path", "../x"}}).contains("err"));
    EXPECT_TRUE(invoke(w, "plugin:path|resolve_directory", {{"directory", 999}}).contains("err"));
    EXPECT_TRUE(invoke(w, "plugin:path|join", {{"paths", "nope"}}).contains("err"));
  });
}

TEST(GtkShell, StoreCommandsPersistSettings) {
  // The store starts from an empty data directory, so the first get finds nothing.
  fs::remove_all(data_dir());
  run_shell([](PluginHost&, ShellWindow& w) {
    json loaded = invoke(w, "plugin:store|load", {{"path", "settings.json"}, {"options", {{"autoSave", true}}}});
    ASSERT_TRUE(loaded["ok"].is_number_unsigned()) << loaded;
    json rid = loaded["ok"];
    // get answers a pair of the value and whether the key was found, here [null, false].
    EXPECT_EQ(invoke(w, "plugin:store|get", {{"rid", rid}, {"key", "gettingStartedSeen"}}),
              json({{"ok", {nullptr, false}}}));
    EXPECT_EQ(invoke(w, "plugin:store|set", {{"rid", rid}, {"key", "gettingStartedSeen"}, {"value", true}}),
              json({{"ok", nullptr}}));
    EXPECT_EQ(invoke(w, "plugin:store|save", {{"rid", rid}}), json({{"ok", nullptr}}));
    // A second load answers a new id for the same store.
    json again = invoke(w, "plugin:store|load", {{"path", "settings.json"}, {"options", {{"autoSave", true}}}})["ok"];
    EXPECT_NE(again, rid);
    EXPECT_EQ(invoke(w, "plugin:store|get", {{"rid", again}, {"key", "gettingStartedSeen"}}),
              json({{"ok", {true, true}}}));
    EXPECT_EQ(invoke(w, "plugin:store|set", {{"rid", rid}, {"key", "b"}, {"value", {1, 2}}}), json({{"ok", nullptr}}));
    EXPECT_EQ(invoke(w, "plugin:store|has", {{"rid", rid}, {"key", "b"}}), json({{"ok", true}}));
    // Keys come back in key order, not insertion order: "b" was set second but is listed first.
    EXPECT_EQ(invoke(w, "plugin:store|keys", {{"rid", rid}}), json({{"ok", {"b", "gettingStartedSeen"}}}));
    EXPECT_EQ(invoke(w, "plugin:store|values", {{"rid", rid}}), json({{"ok", {{1, 2}, true}}}));
    EXPECT_EQ(invoke(w, "plugin:store|entries", {{"rid", rid}}),
              json::parse(R"({"ok":[["b",[1,2]],["gettingStartedSeen",true]]})"));
    EXPECT_EQ(invoke(w, "plugin:store|length", {{"rid", rid}}), json({{"ok", 2}}));
    EXPECT_EQ(invoke(w, "plugin:store|delete", {{"rid", rid}, {"key", "b"}}), json({{"ok", true}}));
    // A second delete of the same key answers false.
    EXPECT_EQ(invoke(w, "plugin:store|delete", {{"rid", rid}, {"key", "b"}}), json({{"ok", false}}));
    // Saved first: an automatic save may already have written "b", and reload reads the file.
    EXPECT_EQ(invoke(w, "plugin:store|save", {{"rid", rid}}), json({{"ok", nullptr}}));
    EXPECT_EQ(invoke(w, "plugin:store|reload", {{"rid", rid}}), json({{"ok", nullptr}}));
    EXPECT_EQ(invoke(w, "plugin:store|get", {{"rid", rid}, {"key", "gettingStartedSeen"}}),
              json({{"ok", {true, true}}}));
    json by_name = invoke(w, "plugin:store|get_store", {{"path", "settings.json"}});
    EXPECT_TRUE(by_name["ok"].is_number_unsigned());
    EXPECT_EQ(invoke(w, "plugin:store|get_store", {{"path", "other.json"}}), json({{"ok", nullptr}}));

    // The defaults option seeds the store. clear removes even the defaults, and reset puts them
    // back.
    json scratch = invoke(w, "plugin:store|load", {{"path", "scratch.json"}, {"options", {{"defaults", {{"d", 1}}}}}})["ok"];
    EXPECT_EQ(invoke(w, "plugin:store|clear", {{"rid", scratch}}), json({{"ok", nullptr}}));
    EXPECT_EQ(invoke(w, "plugin:store|length", {{"rid", scratch}}), json({{"ok", 0}}));
    EXPECT_EQ(invoke(w, "plugin:store|reset", {{"rid", scratch}}), json({{"ok", nullptr}}));
    EXPECT_EQ(invoke(w, "plugin:store|entries", {{"rid", scratch}}), json::parse(R"({"ok":[["d",1]]})"));

    // Closing the resource makes its id invalid, and later use names that id in the error.
    EXPECT_EQ(invoke(w, "plugin:resources|close", {{"rid", scratch}}), json({{"ok", nullptr}}));
    EXPECT_EQ(invoke(w, "plugin:store|length", {{"rid", scratch}}),
              json({{"err", "resource id " + scratch.dump() + " is invalid"}}));
    EXPECT_TRUE(invoke(w, "plugin:store|get", {{"rid", rid}}).contains("err"));  // no key
    EXPECT_TRUE(invoke(w, "plugin:store|load", {{"path", "../escape.json"}}).contains("err"));
    // Automatic saving waits at most a day.
    EXPECT_TRUE(invoke(w, "plugin:store|load", {{"path", "daily.json"}, {"options", {{"autoSave", 86400000}}}})
                    .contains("ok"));
    // 86400000 ms is one day, the largest allowed wait; one more is refused with a message naming
    // the option.
    EXPECT_EQ(invoke(w, "plugin:store|load", {{"path", "later.json"}, {"options", {{"autoSave", 86400001}}}}),
              json({{"err", "invalid args `options.autoSave` for command `load` of plug-in store: expected a boolean "
                            "or a number of milliseconds from 0 to 86400000"}}));
  });
  // This is read after the shell has exited. "b" was deleted before the last save, so only the
  // first key remains on disk.
  std::ifstream in(data_dir() / "settings.json");
  json on_disk = json::parse(in, nullptr, false);
  EXPECT_EQ(on_disk, json({{"gettingStartedSeen", true}}));
}

TEST(GtkShell, ClipboardWritesAndReadsText) {
  run_shell([](PluginHost&, ShellWindow& w) {
    // The text mixes ASCII with multi-byte UTF-8 characters, which must come back unchanged.
    const std::string text = "7 1lvl5 — Grüße ✓";
    EXPECT_EQ(invoke(w, "plugin:clipboard-manager|write_text", {{"text", text}}), json({{"ok", nullptr}}));
    EXPECT_EQ(invoke(w, "plugin:clipboard-manager|read_text"), json({{"ok", text}}));
    // Another X client sees it while the program runs.
    std::string seen;
    // xclip blocks until the clipboard owner answers, and the owner is this process's main loop.
    // It therefore runs on another thread while spin_until keeps the loop turning.
    auto future = std::async(std::launch::async, [] { return testing::capture("xclip -o -selection clipboard"); });
    ASSERT_TRUE(spin_until([&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(future.get(), text);
    // Without a text argument, write_text answers an error.
    EXPECT_TRUE(invoke(w, "plugin:clipboard-manager|write_text", {{"label", "x"}}).contains("err"));
  });
}

// A value a script gives back travels page → plug-in → page as the page wrote it: its objects keep
// the page's key order, however deep.
TEST(GtkShell, AutomationExecuteKeepsThePagesKeyOrder) {
  PluginList automation;
  // The automation plug-in is passed as an extra and comes after the usual plug-ins.
  automation.push_back(webdriver::make_automation_plugin());
  run_shell(
      [](PluginHost&, ShellWindow& w) {
        // args are passed to the script as arguments, and JSON.stringify on the page shows the
        // order the value arrived in.
        auto ran = eval(w, R"JS(
          const value = await window.__QUORVANE_IPC__.invoke('plugin:webdriver|execute', {
            script: 'return { zebra: 1, apple: { yak: [{ b: 2, a: 1 }], xeno: null }, mango: arguments[0] };',
            args: ['m'],
          });
          return JSON.stringify(value);)JS");
        ASSERT_TRUE(ran) << ran.error();
        // Keys stay as written (zebra, apple, mango; b before a), which a sorted object would
        // reorder.
        EXPECT_EQ(*ran, R"({"zebra":1,"apple":{"yak":[{"b":2,"a":1}],"xeno":null},"mango":"m"})");
        // Its failures still come as an error record.
        EXPECT_EQ(invoke(w, "plugin:webdriver|execute", {{"script", "throw new Error('nope')"}}),
                  json({{"err", {{"error", "javascript error"}, {"message", "nope"}}}}));
      },
      std::move(automation));
}

TEST(GtkShell, EventsReachPageListeners) {
  run_shell([](PluginHost& host, ShellWindow& w) {
    // One listener for "progress" with target Any receives both emit and emit_to "main". The
    // "other" event never reaches it.
    auto setup = eval(w, R"JS(
      window.__events = [];
      const ipc = window.__QUORVANE_IPC__;
      const handler = ipc.transformCallback((e) => window.__events.push(e));
      window.__eventId = await ipc.invoke('plugin:event|listen', { event: 'progress', target: { kind: 'Any' }, handler });
      await ipc.invoke('plugin:event|emit', { event: 'progress', payload: { n: 1 } });
      await ipc.invoke('plugin:event|emit_to', { target: 'main', event: 'progress', payload: { n: 2 } });
      await ipc.invoke('plugin:event|emit', { event: 'other', payload: 0 });
      return window.__eventId;)JS");
    ASSERT_TRUE(setup) << setup.error();
    // An event emitted from the host reaches the same listener as the third one.
    host.emit_event("progress", json{{"n", 3}});
    ASSERT_TRUE(spin_until([&] { return eval(w, "return window.__events.length;").value_or(0) == 3; }));
    auto events = eval(w, "return window.__events.map(e => e.payload.n);");
    EXPECT_EQ(events.value_or(json()), json({1, 2, 3}));
    // After unlisten, n = 4 is emitted and 100 ms pass, yet the count stays at three.
    auto after = eval(w, R"JS(
      await window.__QUORVANE_IPC__.invoke('plugin:event|unlisten', { event: 'progress', eventId: window.__eventId });
      await window.__QUORVANE_IPC__.invoke('plugin:event|emit', { event: 'progress', payload: { n: 4 } });
      await new Promise(r => setTimeout(r, 100));
      return window.__events.length;)JS");
    EXPECT_EQ(after.value_or(json()), 3);
    // Channels: a page channel receives what a plug-in sends to it.
    auto channel = eval(w, R"JS(
      window.__got = [];
      const ch = new window.__QUORVANE_IPC__.Channel((m) => window.__got.push(m));
      return JSON.parse(JSON.stringify({ c: ch })).c;)JS");
    ASSERT_TRUE(channel);
    EXPECT_TRUE(host.send_to_channel("main", *channel, json{{"event", "Progress"}}));
    // A value that is not a channel's wire form makes send_to_channel answer false.
    EXPECT_FALSE(host.send_to_channel("main", json("not a channel"), json(1)));
    ASSERT_TRUE(spin_until([&] { return eval(w, "return window.__got.length;").value_or(0) == 1; }));
  });
}

// With autoSave off, the value reaches the file only if the stores are saved when the process
// exits.
TEST(GtkShell, ProcessExitEndsTheLoopWithItsCodeAfterSavingStores) {
  fs::remove_all(data_dir());
  ShellExit exit = run_shell([](PluginHost&, ShellWindow& w) {
    json rid = invoke(w, "plugin:store|load", {{"path", "settings.json"}, {"options", {{"autoSave", false}}}})["ok"];
    invoke(w, "plugin:store|set", {{"rid", rid}, {"key", "k"}, {"value", "v"}});
    // The window may be gone before this evaluation answers.
    (void)eval(w, "window.__QUORVANE_IPC__.invoke('plugin:process|exit', { code: 3 }); return true;");
    // The loop ends as soon as the request is handled.
    spin_until([] { return false; }, std::chrono::milliseconds(500));
  });
  EXPECT_EQ(exit.status, 3);
  // A plain exit, not a restart, is reported.
  EXPECT_FALSE(exit.restart);
  std::ifstream in(data_dir() / "settings.json");
  EXPECT_EQ(json::parse(in, nullptr, false), json({{"k", "v"}}));
}

TEST(GtkShell, ClosingTheLastWindowEndsWithStatusZero) {
  // Once the body has closed the last window, when_page_loaded skips its request_exit, and the
  // loop ends on its own with status 0.
  ShellExit exit = run_shell([](PluginHost& host, ShellWindow& w) {
    w.close();
    EXPECT_TRUE(host.windows().empty());
  });
  EXPECT_EQ(exit.status, 0);
  EXPECT_TRUE(exit.fatal_message.empty());
}

TEST(GtkShell, FailingSetupEndsWithTheFatalText) {
  use_private_data_home();
  ShellBuilder builder;
  bool started = false;
  // The setup error is wrapped in two prefixes to form the fatal message, the shell exits with
  // status 101, and on_started never runs.
  builder.setup([](const std::shared_ptr<AppHandle>& app) -> std::expected<void, std::string> {
    EXPECT_NE(app->get_window("main"), nullptr);  // the window exists before set-up runs
    return std::unexpected(std::string("catalog error: meta read: Input/output error"));
  });
  builder.on_started([&](PluginHost&) { started = true; });
  ShellExit exit = builder.run(test_config());
  EXPECT_EQ(exit.status, 101);
  EXPECT_EQ(exit.fatal_message,
            "Failed to setup app: error encountered during setup hook: catalog error: meta read: Input/output error");
  EXPECT_FALSE(started);
}

TEST(GtkShell, PostedClosuresRunOnTheMainThread) {
  run_shell([](PluginHost& host, ShellWindow&) {
    auto app = host.app();
    std::atomic<bool> ran{false};
    // The thread is joined at once, so the closure can only run later on the main loop while
    // spin_until turns it. That wait also keeps app and ran alive until the closure has run.
    std::thread([&] {
      EXPECT_TRUE(app->post_to_main_thread([&] {
        EXPECT_NE(app->get_window("main"), nullptr);
        ran = true;
      }));
    }).join();
    EXPECT_TRUE(spin_until([&] { return ran.load(); }));
    // The start URL is the root of the page's host, while the window itself shows /index.html.
    EXPECT_EQ(app->start_url(), "quorvane://localhost/");
  });
}

}  // namespace
}  // namespace quorvane::shell_test
