// Hostile and heavy traffic through the real bridge of the program: every granted command with
// arguments of the wrong kind, malformed messages, and a long run of ordinary calls.
#include <set>

#include "app_window_fixture.hpp"
#include "shell/permissions.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Sends raw messages in the page (texts, as the page's own client sends them, or other values),
// each through the bridge, and answers [answered, unanswered, last answers…] (an answer that does
// not come in 10 s counts as unanswered).
json send_all(ShellWindow& w, const json& messages) {
  const std::string script = "const messages = " + messages.dump() + R"JS(;
    const post = (m) => window.webkit.messageHandlers.quorvane.postMessage(m);
    const wait = (ms) => new Promise((r) => setTimeout(() => r('unanswered'), ms));
    let answered = 0, unanswered = 0;
    const replies = [];
    for (const m of messages) {
      const reply = await Promise.race([post(m), wait(10000)]);
      if (reply === 'unanswered') unanswered++; else { answered++; replies.push(JSON.parse(reply)); }
    }
    return { answered, unanswered, replies };)JS";
  return eval(w, script, 600s).value_or(json());
}

std::string message(const std::string& command, const std::string& member, const json& value) {
  return json{{"cmd", command}, {member, value}}.dump();
}

TEST_F(AppWindowTest, EveryGrantedCommandSurvivesArgumentsOfTheWrongKind) {
  // Every key a command of the program reads, each given a value of the wrong kind at once.
  const std::vector<std::string> keys = {
      "x", "y", "label", "path", "paths", "ext", "rid", "key", "value", "event", "eventId", "handler", "target",
      "payload", "options", "defaults", "autoSave", "createNew", "overrideDefaults", "ignoreDefaults", "directory",
      "text", "message", "title", "kind", "buttons", "okButtonLabel", "cancelButtonLabel", "filters", "multiple",
      "defaultPath", "code", "query", "onEvent", "script", "args", "level", "headers", "timeout", "proxy"};
  const std::vector<json> wrong = {"a", -1, 1.5, 1e300, true, json::array(), json::object(), json::array({1, "a"}),
                                   json{{"kind", 5}, {"label", 5}}, 18446744073709551615ull};
  // Values no key of a command that acts at once may take: such a command must refuse them all.
  const std::vector<json> never_valid = {"a", 1.5, json::array({1, "a"})};
  // Commands that act without any argument in a way this test cannot allow: they end or restart
  // the program, or wait for a person in a native dialog.
  const std::set<std::string> not_sent = {"plugin:process|restart", "import_archive", "export_archive_template"};
  const std::set<std::string> act_at_once = {"plugin:process|exit", "plugin:dialog|open", "plugin:dialog|save",
                                             "plugin:webview|internal_toggle_devtools"};

  std::vector<std::string> commands = {"archive_status", "clear_archive", "compose_query", "random_compose",
                                       "is_e2e_session", "import_archive_from_path", "e2e_reload_frontend"};
  for (const auto& allowed : main_window_permission_set().allowed) commands.push_back(allowed.key);

  std::vector<std::string> messages = {"not json", "[]", "5", "{}", R"({"cmd":5})", R"({"args":{}})"};
  for (const auto& command : commands) {
    if (not_sent.contains(command)) continue;
    const bool acts = act_at_once.contains(command);
    for (const auto& value : acts ? never_valid : wrong) {
      json args = json::object();
      for (const auto& key : keys) args[key] = value;
      messages.push_back(message(command, "args", args));
    }
    if (acts) continue;
    for (const json& args : {json(5), json("x"), json::array(), json(true)})
      messages.push_back(message(command, "args", args));
    for (const json& bytes : {json::array({"a"}), json::array({json::object()}), json::array({256}), json("x")})
      messages.push_back(message(command, "bytes", bytes));
  }

  run_app([&](PluginHost&, ShellWindow& w) {
    const json result = send_all(w, messages);
    EXPECT_EQ(result["answered"], messages.size());
    EXPECT_EQ(result["unanswered"], 0);
    // The program is still there and still answers.
    EXPECT_EQ(invoke(w, "plugin:app|version"), json({{"ok", "0.1.10"}}));
    EXPECT_EQ(invoke(w, "archive_status")["ok"]["loaded"], false);

    // The calls that ended the program before, each now refused by name.
    const std::string bytes_refusal =
        "invalid args `query` for command `compose_query`: command compose_query expected a value for key query but "
        "the IPC call used a bytes payload";
    struct Case {
      std::string message;
      json reply;
    };
    const std::vector<Case> cases = {
        {message("plugin:window|monitor_from_point", "args", {{"x", "a"}, {"y", 0}}),
         {{"ok", false}, {"error", "invalid args `x` for command `monitor_from_point` of plug-in window: expected a number"}}},
        {message("plugin:store|load", "args", {{"path", "settings.json"}, {"options", {{"createNew", "yes"}}}}),
         {{"ok", false},
          {"error", "invalid args `options.createNew` for command `load` of plug-in store: expected a boolean"}}},
        {message("plugin:dialog|open", "args", {{"options", {{"multiple", "x"}}}}),
         {{"ok", false}, {"error", "invalid args `options.multiple` for command `open` of plug-in dialog: expected a boolean"}}},
        {message("plugin:store|load", "args", {{"path", "settings.json"}, {"options", {{"autoSave", 10000000000000}}}}),
         {{"ok", false},
          {"error", "invalid args `options.autoSave` for command `load` of plug-in store: expected a boolean or a "
                    "number of milliseconds from 0 to 86400000"}}},
        {message("plugin:store|load", "args", {{"path", std::string(65536, 'a')}}),
         {{"ok", false},
          {"error", "invalid args `path` for command `load` of plug-in store: expected a path of at most 4095 bytes, "
                    "not 65536"}}},
        {message("plugin:store|load", "args", {{"path", std::string("settings.json\0x", 15)}}),
         {{"ok", false},
          {"error", "invalid args `path` for command `load` of plug-in store: expected a path without NUL characters"}}},
        {message("plugin:store|load", "args", {{"path", std::string(300, 'n')}}),
         {{"ok", false},
          {"error", "invalid args `path` for command `load` of plug-in store: expected a file name of at most 243 "
                    "bytes, not 300"}}},
        {message("compose_query", "bytes", json::array({1, 2})), {{"ok", false}, {"error", bytes_refusal}}},
        // Bytes that are not all integers 0–255 make the whole message malformed, whatever the command.
        {message("compose_query", "bytes", json::array({"a"})), {{"ok", false}, {"error", "malformed request"}}},
        {message("archive_status", "bytes", json::array({json::object()})),
         {{"ok", false}, {"error", "malformed request"}}},
        {message("plugin:app|version", "bytes", json::array({1, 256})), {{"ok", false}, {"error", "malformed request"}}},
        {"not json", {{"ok", false}, {"error", "malformed request"}}},
    };
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(c.message);
    const json replies = send_all(w, texts)["replies"];
    ASSERT_EQ(replies.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(replies[i], cases[i].reply) << cases[i].message;

    // Values the bridge takes that are not text at all.
    const json malformed = {{"ok", false}, {"error", "malformed request"}};
    EXPECT_EQ(send_all(w, json::array({json{{"cmd", "archive_status"}}, 42, nullptr}))["replies"],
              json::array({malformed, malformed, malformed}));

    // A store opened, then reloaded with a flag of the wrong kind.
    json rid = invoke(w, "plugin:store|load", {{"path", "settings.json"}})["ok"];
    EXPECT_EQ(invoke(w, "plugin:store|reload", {{"rid", rid}, {"ignoreDefaults", "x"}}),
              json({{"err", "invalid args `ignoreDefaults` for command `reload` of plug-in store: expected a boolean"}}));
  });
}

// Thousands of ordinary calls with an archive loaded, mixed as a busy user's page would send them,
// large ones among them.
TEST_F(AppWindowTest, TwentyThousandMixedCallsInOnePage) {
  store_workbook(ArchiveMeta{"soak.xlsx", 100}, std::nullopt);
  run_app([&](PluginHost&, ShellWindow& w) {
    const auto result = eval(w, R"JS(
      const ipc = window.__QUORVANE_IPC__;
      const big = '7 ' + 'x'.repeat(200000);
      const calls = [
        () => ipc.invoke('archive_status'),
        () => ipc.invoke('compose_query', { query: '2 1/1 1/1 1/1' }),
        () => ipc.invoke('random_compose'),
        () => ipc.invoke('compose_query', { query: 'not a query' }),
        () => ipc.invoke('is_e2e_session'),
        () => ipc.invoke('plugin:app|version'),
      ];
      let ok = 0, refused = 0, bad = 0;
      for (let i = 0; i < 20000; i++) {
        const large = i % 1000 === 999;
        if (large || i % calls.length === 3) bad++;
        const call = large ? () => ipc.invoke('compose_query', { query: big }) : calls[i % calls.length];
        try { await call(); ok++; } catch (e) { refused++; }
      }
      return { ok, refused, bad };)JS", 600s);
    ASSERT_TRUE(result) << result.error();
    // Every call answered, and only the bad queries (one in six, and the large ones) refused.
    EXPECT_EQ((*result)["ok"].get<int>() + (*result)["refused"].get<int>(), 20000);
    EXPECT_EQ((*result)["refused"], (*result)["bad"]);
    EXPECT_EQ(invoke(w, "archive_status")["ok"]["loaded"], true);
  });
}

}  // namespace
}  // namespace quorvane
