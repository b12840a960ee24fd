// The window's context menu on the real page, opened by a right click through the X server as a
// person would open it: what the engine builds, what the window lets through, and that it shows.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "app_window_fixture.hpp"
#include "shell/gtk/context_menu_filter.hpp"

namespace quorvane {
namespace {

using Actions = std::vector<WebKitContextMenuAction>;  // a separator shows as NO_ACTION

Actions actions_of(WebKitContextMenu* menu) {
  Actions actions;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next)
    actions.push_back(webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(node->data)));
  return actions;
}

bool has(const Actions& actions, WebKitContextMenuAction action) {
  return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// Follows the view's context menus: each menu the engine builds, seen by an emission hook (which
// runs before any handler), and each one the window lets through, seen by a handler connected
// after the window's (it runs only when the window's handler does not take the menu away). The
// handler leaves the menu to be shown, and its dismissal is counted.
class MenuWatch {
 public:
  explicit MenuWatch(WebKitWebView* view)
      : view_(view), signal_(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW)) {
    hook_ = g_signal_add_emission_hook(signal_, 0, on_built, this, nullptr);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_shown), this);
    g_signal_connect(view_, "context-menu-dismissed", G_CALLBACK(on_dismissed), this);
  }
  ~MenuWatch() {
    g_signal_remove_emission_hook(signal_, hook_);
    g_signal_handlers_disconnect_by_data(view_, this);
  }
  MenuWatch(const MenuWatch&) = delete;
  MenuWatch& operator=(const MenuWatch&) = delete;

  std::vector<Actions> built;
  std::vector<Actions> shown;
  int dismissed = 0;

 private:
  static gboolean on_built(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
    auto* watch = static_cast<MenuWatch*>(self);
    if (count >= 2 && g_value_get_object(&values[0]) == watch->view_)
      watch->built.push_back(actions_of(WEBKIT_CONTEXT_MENU(g_value_get_object(&values[1]))));
    return TRUE;
  }
  static gboolean on_shown(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer self) {
    static_cast<MenuWatch*>(self)->shown.push_back(actions_of(menu));
    return FALSE;
  }
  static void on_dismissed(WebKitWebView*, gpointer self) { ++static_cast<MenuWatch*>(self)->dismissed; }

  WebKitWebView* view_;
  guint signal_;
  gulong hook_ = 0;
};

// Right-clicks the middle of the element `selector` with xdotool, and waits until the engine has
// built its menu (the whole signal has run by then: it runs within one dispatch).
void right_click(ShellWindow& w, MenuWatch& watch, const std::string& selector) {
  auto middle = eval(w, "const r = document.querySelector(" + json(selector).dump() +
                            ").getBoundingClientRect(); return [Math.round(r.left + r.width / 2), "
                            "Math.round(r.top + r.height / 2)];");
  ASSERT_TRUE(middle && middle->is_array()) << selector;
  auto* window = GTK_WIDGET(w.native_handles().window);
  auto* view = GTK_WIDGET(w.native_handles().view);
  int x = 0, y = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(view, window, (*middle)[0].get<int>(), (*middle)[1].get<int>(), &x, &y));
  const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(window));
  const size_t before = watch.built.size();
  ASSERT_EQ(testing::run_beside_loop("xdotool mousemove --sync --window " + std::to_string(xid) + " " +
                                     std::to_string(x) + " " + std::to_string(y) + " click 3"),
            0);
  ASSERT_TRUE(spin_until([&] { return watch.built.size() > before; })) << "no menu built for " << selector;
}

void dismiss_menu(MenuWatch& watch) {
  const int before = watch.dismissed;
  ASSERT_EQ(testing::run_beside_loop("xdotool key Escape"), 0);
  ASSERT_TRUE(spin_until([&] { return watch.dismissed > before; })) << "the menu was not shown";
}

class AppContextMenuTest : public AppWindowTest {
 protected:
  void SetUp() override {
    store_workbook(ArchiveMeta{"menu.xlsx", 100}, std::nullopt);
    testing::write_file(data_dir() / "settings.json", json{{"gettingStartedSeen", true}}.dump());
  }
};

TEST_F(AppContextMenuTest, OffersEditingInTheFieldsAndNothingElsewhere) {
  run_app([&](PluginHost&, ShellWindow& w) {
    ASSERT_TRUE(spin_until([&] {
      auto r = eval(w, "return !!document.querySelector('[data-testid=\"query-input\"]');");
      return r && *r == true;
    }));
    MenuWatch watch(WEBKIT_WEB_VIEW(w.native_handles().view));

    // Outside any field the engine offers Back, Forward, Stop and Reload: no menu is shown.
    right_click(w, watch, "[data-testid=\"query-panel\"] .label");
    ASSERT_EQ(watch.built.size(), 1u);
    EXPECT_TRUE(has(watch.built[0], WEBKIT_CONTEXT_MENU_ACTION_RELOAD));
    EXPECT_TRUE(watch.shown.empty());

    // In the query field the engine's editing menu comes through whole, and is shown.
    right_click(w, watch, "[data-testid=\"query-input\"]");
    ASSERT_EQ(watch.shown.size(), 1u);
    const Actions& field = watch.shown[0];
    for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                        WEBKIT_CONTEXT_MENU_ACTION_DELETE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL})
      EXPECT_TRUE(has(field, action)) << "action " << action;
    EXPECT_EQ(field, watch.built[1]);
    dismiss_menu(watch);

    // The composed prompt is read-only: with its text selected, Copy is offered.
    ASSERT_TRUE(eval(w, "document.querySelector('[data-testid=\"random-button\"]').click(); return true;"));
    ASSERT_TRUE(spin_until([&] {
      auto r = eval(w, "const o = document.querySelector('[data-testid=\"prompt-output\"]'); "
                       "if (!o || !o.value) return false; o.focus(); o.select(); return true;");
      return r && *r == true;
    }));
    right_click(w, watch, "[data-testid=\"prompt-output\"]");
    ASSERT_EQ(watch.shown.size(), 2u);
    EXPECT_TRUE(has(watch.shown[1], WEBKIT_CONTEXT_MENU_ACTION_COPY));
    for (auto action : watch.shown[1])
      EXPECT_TRUE(action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION || gtk::context_menu_action_allowed(action))
          << "action " << action;
    dismiss_menu(watch);
  });
}

}  // namespace
}  // namespace quorvane
