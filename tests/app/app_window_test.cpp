// The program's own start-up (plug-ins, set-up, dispatcher, configuration) run in-process under
// Xvfb with the embedded page: the page's commands, the stored archive at start, automation mode.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app_window_fixture.hpp"

namespace quorvane {
namespace {

json page_footer(ShellWindow& w) {
  json text;
  spin_until([&] {
    auto r = eval(w, "const e = document.querySelector('[data-testid=\"app-version\"]'); return e ? e.textContent : null;");
    if (r && r->is_string() && !r->get<std::string>().empty()) text = *r;
    return !text.is_null();
  });
  return text;
}

TEST_F(AppWindowTest, ThePageStartsAndEveryCommandItSendsIsAnswered) {
  ScopedEnv e2e("QUORVANE_E2E", nullptr);
  ShellExit exit = run_app([&](PluginHost&, ShellWindow& w) {
    EXPECT_EQ(page_footer(w), "v0.1.10");
    EXPECT_EQ(invoke(w, "archive_status"),
              json::parse(R"({"ok":{"loaded":false,"originalName":null,"importedAt":null,"counts":null,"ranges":null}})"));
    EXPECT_EQ(invoke(w, "is_e2e_session"), json({{"ok", false}}));
    EXPECT_EQ(invoke(w, "plugin:app|version"), json({{"ok", "0.1.10"}}));
    json rid = invoke(w, "plugin:store|load", {{"path", "settings.json"}, {"options", {{"autoSave", true}}}})["ok"];
    ASSERT_TRUE(rid.is_number_unsigned());
    EXPECT_EQ(invoke(w, "plugin:store|set", {{"rid", rid}, {"key", "gettingStartedSeen"}, {"value", true}}),
              json({{"ok", nullptr}}));
    EXPECT_EQ(invoke(w, "plugin:store|save", {{"rid", rid}}), json({{"ok", nullptr}}));
    EXPECT_EQ(invoke(w, "plugin:store|get", {{"rid", rid}, {"key", "gettingStartedSeen"}}), json({{"ok", {true, true}}}));
    EXPECT_EQ(invoke(w, "plugin:clipboard-manager|write_text", {{"text", "a prompt"}}), json({{"ok", nullptr}}));
    json no_archive = invoke(w, "compose_query", {{"query", "1 1/1"}});
    EXPECT_EQ(no_archive["err"]["code"], "no_archive");
    EXPECT_EQ(invoke(w, "random_compose")["err"]["code"], "no_archive");
    EXPECT_EQ(invoke(w, "compose_query"),
              json({{"err", "invalid args `query` for command `compose_query`: command compose_query missing required key query"}}));
    EXPECT_EQ(invoke(w, "clear_archive")["ok"]["loaded"], false);
    EXPECT_EQ(invoke(w, "nope"), json({{"err", "Command nope not found"}}));
    EXPECT_EQ(invoke(w, "plugin:log|log", {{"level", 1}, {"message", "x"}}),
              json({{"err", "Command plugin:log|log not allowed by ACL"}}));
    EXPECT_EQ(invoke(w, "e2e_reload_frontend")["err"]["code"], "e2e_disabled");
  });
  EXPECT_EQ(exit.status, 0);
  // The settings store is written again at exit.
  json saved = json::parse(testing::read_file(data_dir() / "settings.json"), nullptr, false);
  EXPECT_EQ(saved.value("gettingStartedSeen", false), true);
}

TEST_F(AppWindowTest, StoredArchiveIsLoadedAtStartWithTheSettingsEntryWinning) {
  store_workbook(ArchiveMeta{"from-file.xlsx", 100}, json{{"originalName", "from-settings.xlsx"}, {"importedAt", 200}});
  run_app([&](PluginHost&, ShellWindow& w) {
    json status = invoke(w, "archive_status")["ok"];
    EXPECT_EQ(status["loaded"], true);
    EXPECT_EQ(status["originalName"], "from-settings.xlsx");
    EXPECT_EQ(status["importedAt"], 200);
    EXPECT_EQ(status["counts"]["subjects"], 2);
    json composed = invoke(w, "compose_query", {{"query", "2 1/1 1/1 1/1"}});
    EXPECT_TRUE(composed["ok"]["prompt"].is_string()) << composed;
    // The page shows the query screen for a loaded archive.
    EXPECT_TRUE(spin_until([&] {
      auto r = eval(w, "return !!document.querySelector('[data-testid=\"query-input\"]');");
      return r && *r == true;
    }));
  });
}

TEST_F(AppWindowTest, StoredArchiveWithoutMetadataUsesTheFallbackName) {
  store_workbook(std::nullopt, json("a string entry is ignored"));
  run_app([&](PluginHost&, ShellWindow& w) {
    json status = invoke(w, "archive_status")["ok"];
    EXPECT_EQ(status["loaded"], true);
    EXPECT_EQ(status["originalName"], "prompt_archive.xlsx");
    EXPECT_EQ(status["importedAt"], 0);
  });
}

TEST_F(AppWindowTest, AutomationModeReloadsThePageAndSetsTheFlag) {
  ScopedEnv e2e("QUORVANE_E2E", "1");
  run_app([&](PluginHost&, ShellWindow& w) {
    // The window starts at "index.html"; about 300 ms after set-up it is loaded anew from the bare
    // start address, and the flag is set on that page. A poll that reaches the outgoing page just
    // as it is replaced is never answered, so each poll gets a short time of its own.
    bool reloaded = spin_until([&] {
      auto r = eval(w, "return window.__QUORVANE_E2E__ === true && document.readyState === 'complete';",
                    std::chrono::seconds(2));
      return r && *r == true;
    }, std::chrono::milliseconds(15000));
    EXPECT_TRUE(reloaded);
    EXPECT_EQ(w.url(), "quorvane://localhost/");
    EXPECT_EQ(invoke(w, "is_e2e_session"), json({{"ok", true}}));
    // The page skips the guide in automation mode.
    EXPECT_EQ(eval(w, "return !!document.querySelector('[data-testid=\"getting-started-modal\"]');").value_or(json()),
              false);
    // The command reloads without the flag.
    EXPECT_EQ(invoke(w, "e2e_reload_frontend"), json({{"ok", nullptr}}));
    EXPECT_TRUE(spin_until([&] {
      auto r = eval(w, "return document.readyState === 'complete' && window.__QUORVANE_E2E__ === undefined;",
                    std::chrono::seconds(2));
      return r && *r == true;
    }, std::chrono::milliseconds(15000)));
  });
}

TEST_F(AppWindowTest, WithoutAutomationModeNoReloadHappens) {
  ScopedEnv e2e("QUORVANE_E2E", "1 ");
  run_app([&](PluginHost&, ShellWindow& w) {
    EXPECT_TRUE(eval(w, "window.__firstLoad = true; return true;"));
    testing::spin_for(std::chrono::milliseconds(900));
    EXPECT_EQ(eval(w, "return window.__firstLoad === true && window.__QUORVANE_E2E__ === undefined;").value_or(json()),
              true);
    EXPECT_EQ(invoke(w, "is_e2e_session"), json({{"ok", false}}));
  });
}

}  // namespace
}  // namespace quorvane
