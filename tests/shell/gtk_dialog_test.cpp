// Native dialogs of the dialog plug-in, driven with xdotool. Keys go to the focused window of the
// shared X display, so these tests run alone.
#include "gtk_test_support.hpp"

namespace quorvane::shell_test {
namespace {

// Return takes the dialog's default button and Escape its cancel button, so the two keys answer
// the first and then the second custom label. A buttons value that is a number instead of an
// object is rejected.
TEST(GtkShell, MessageDialogAnswersThePressedLabel) {
  run_shell([](PluginHost&, ShellWindow& w) {
    // The request is started but not awaited, so eval returns at once while the dialog stays open.
    // The promise stores its outcome in window.__answer, which is cleared first so an earlier
    // answer is never read again.
    auto ask = [&](const std::string& key) {
      auto started = eval(w, R"JS(
        window.__answer = undefined;
        window.__QUORVANE_IPC__.invoke('plugin:dialog|message', {
          message: 'Update to v9.9.9 is available. Install and restart now?', title: 'Quorvane update',
          kind: 'info', buttons: { OkCancelCustom: ['Install & restart', 'Later'] } })
          .then((v) => { window.__answer = { ok: v }; }, (e) => { window.__answer = { err: String(e) }; });
        return true;)JS");
      EXPECT_TRUE(started);
      // The command waits (--sync) for a visible window whose title is exactly the dialog's title,
      // then focuses it and waits until focus has moved. The anchored pattern keeps other windows
      // from matching, and the 0.2 s pause lets the dialog settle before the key arrives.
      int rc = testing::run_beside_loop("xdotool search --sync --onlyvisible --name '^Quorvane update$' windowfocus --sync %1 && sleep 0.2 && xdotool key " + key);
      EXPECT_EQ(rc, 0);
      json answer;
      // The eval answers null while __answer is undefined, so polling stops only once the promise
      // has settled, with either {ok} or {err}.
      EXPECT_TRUE(spin_until([&] {
        auto r = eval(w, "return window.__answer === undefined ? null : window.__answer;");
        if (r && !r->is_null()) answer = *r;
        return !answer.is_null();
      }));
      return answer;
    };
    EXPECT_EQ(ask("Return"), json({{"ok", "Install & restart"}}));
    EXPECT_EQ(ask("Escape"), json({{"ok", "Later"}}));
    EXPECT_TRUE(invoke(w, "plugin:dialog|message", {{"message", "x"}, {"buttons", 7}}).contains("err"));
  });
}

// Each file dialog is opened through the page with a title and an xlsx filter, then driven by
// keys. The test checks that the chosen path, or null on Escape, resolves the promise.
TEST(GtkShell, OpenAndSaveDialogsAnswerTheChosenPath) {
  // The process id in the name keeps test processes that run side by side from sharing a
  // directory.
  fs::path dir = fs::temp_directory_path() / ("quorvane-dialog-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // This gives the open dialog an existing file to return.
  std::ofstream(dir / "pick.xlsx") << "x";
  run_shell([&](PluginHost&, ShellWindow& w) {
    // The title is dumped as JSON so that any quotes in it stay valid inside the script. The same
    // title is then used to find the dialog's window.
    auto drive = [&](const std::string& cmd, const std::string& title, const std::string& keys) {
      eval(w, "window.__answer = undefined; window.__QUORVANE_IPC__.invoke('plugin:dialog|" + cmd +
                  "', { options: { title: " + json(title).dump() +
                  ", filters: [{ name: 'Excel workbook', extensions: ['xlsx'] }] } })"
                  ".then((v) => { window.__answer = { ok: v }; }, (e) => { window.__answer = { err: String(e) }; });"
                  " return true;");
      // A completion popup of the location field may take the first Return: press it again while
      // the dialog is still there.
      const std::string still_open = "xdotool search --onlyvisible --name '^" + title + "$' >/dev/null";
      // The whole chain must exit 0. The trailing "|| true" keeps it at 0 when the first Return
      // already closed the dialog, so the extra Return is only sent when the dialog is still
      // showing.
      EXPECT_EQ(testing::run_beside_loop("xdotool search --sync --onlyvisible --name '^" + title +
                                         "$' windowfocus --sync %1 && sleep 0.6 && " + keys + " && sleep 0.8 && (" +
                                         still_open + " && xdotool key Return || true)"),
                0);
      json answer;
      EXPECT_TRUE(spin_until([&] {
        auto r = eval(w, "return window.__answer === undefined ? null : window.__answer;");
        if (r && !r->is_null()) answer = *r;
        return !answer.is_null();
      }));
      return answer;
    };
    std::string pick = (dir / "pick.xlsx").string();
    // ctrl+l opens the location field so that the full path can be typed.
    EXPECT_EQ(drive("open", "Pick a workbook", "xdotool key ctrl+l && sleep 0.4 && xdotool type --delay 5 '" + pick + "' && sleep 0.4 && xdotool key Return"),
              json({{"ok", pick}}));
    std::string target = (dir / "out.xlsx").string();
    // ctrl+a selects the proposed name, so the typed path replaces it.
    EXPECT_EQ(drive("save", "Save a workbook", "xdotool key ctrl+a && xdotool type --delay 5 '" + target + "' && sleep 0.4 && xdotool key Return"),
              json({{"ok", target}}));
    // A cancelled dialog resolves with null rather than rejecting.
    EXPECT_EQ(drive("open", "Cancel me", "xdotool key Escape"), json({{"ok", nullptr}}));
  });
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvane::shell_test
