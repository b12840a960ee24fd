// The window's context menu filter, on menus built from the engine's own stock items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/gtk/context_menu_filter.hpp"
#include "shell/gtk/glib_ptr.hpp"

namespace quorvane::gtk {
namespace {

using MenuPtr = GObjectPtr<WebKitContextMenu>;

// `kept` is the expected verdict both of context_menu_action_allowed and of the filter on a menu
// holding only that item. `name` is the text describe prints for it.
struct ActionCase {
  WebKitContextMenuAction action;
  const char* name;
  bool kept;
};

// Every stock action the engine has.
const ActionCase kActions[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, "open-link", false},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, "open-link-in-new-window", false},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, "download-link", false},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "copy-link", true},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, "open-image-in-new-window", false},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, "download-image", false},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, "copy-image", true},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, "copy-image-url", true},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, "open-frame-in-new-window", false},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, "back", false},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, "forward", false},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, "stop", false},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, "reload", false},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy", true},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "cut", true},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "paste", true},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "delete", true},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "select-all", true},
    {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "input-methods", true},
    {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, "unicode", true},
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "spelling-guess", true},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "no-guesses", true},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "ignore-spelling", true},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "learn-spelling", true},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, "ignore-grammar", true},
    {WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU, "font", true},
    {WEBKIT_CONTEXT_MENU_ACTION_BOLD, "bold", true},
    {WEBKIT_CONTEXT_MENU_ACTION_ITALIC, "italic", true},
    {WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE, "underline", true},
    {WEBKIT_CONTEXT_MENU_ACTION_OUTLINE, "outline", true},
    {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, "inspect", false},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, "open-video-in-new-window", false},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, "open-audio-in-new-window", false},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD, "copy-video-link", true},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD, "copy-audio-link", true},
    {WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS, "media-controls", false},
    {WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP, "media-loop", false},
    {WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, "video-fullscreen", false},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, "play", false},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE, "pause", false},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE, "mute", false},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, "download-video", false},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, "download-audio", false},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "emoji", true},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "paste-plain", true},
};

// The returned item is handed straight to a menu, which takes it over, so it is not released here.
WebKitContextMenuItem* stock(WebKitContextMenuAction action) {
  return webkit_context_menu_item_new_from_stock_action(action);
}

// Separators carry no action; name_of prints them as `|`.
WebKitContextMenuItem* separator() { return webkit_context_menu_item_new_separator(); }

// What a page's extension or a future engine might add: an item run by an action of its own.
WebKitContextMenuItem* custom() {
  // The item is built while the local reference still holds the action; the wrapper releases that
  // reference when the function returns.
  GObjectPtr<GSimpleAction> action(g_simple_action_new("anything", nullptr));
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), "Anything", nullptr);
}

// Returns the same item so that it can sit inside a list of items given to menu_of. The submenu
// wrapper drops the local reference once the item holds the submenu.
WebKitContextMenuItem* with_submenu(WebKitContextMenuItem* item, const std::vector<WebKitContextMenuItem*>& entries) {
  MenuPtr submenu(webkit_context_menu_new());
  for (WebKitContextMenuItem* entry : entries) webkit_context_menu_append(submenu.get(), entry);
  webkit_context_menu_item_set_submenu(item, submenu.get());
  return item;
}

// Items are appended in list order, and describe prints them in that order.
MenuPtr menu_of(const std::vector<WebKitContextMenuItem*>& items) {
  MenuPtr menu(webkit_context_menu_new());
  for (WebKitContextMenuItem* item : items) webkit_context_menu_append(menu.get(), item);
  return menu;
}

// Separators and custom items get fixed names. A stock action missing from kActions prints as
// `action-` and its number, so a surprise action still shows in a failure.
std::string name_of(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return "|";
  const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
  if (action == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) return "custom";
  for (const ActionCase& c : kActions)
    if (c.action == action) return c.name;
  return "action-" + std::to_string(action);
}

// The menu as a line: "cut copy | unicode(custom custom)".
std::string describe(WebKitContextMenu* menu) {
  // Items are joined by single spaces. A submenu is printed in parentheses right after its item,
  // recursively.
  std::string text;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (!text.empty()) text += ' ';
    text += name_of(item);
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item))
      text += "(" + describe(submenu) + ")";
  }
  return text;
}

// For each action, the verdict of context_menu_action_allowed, the filter's return value and the
// remaining menu must all agree: either the one item stays, or the menu ends empty.
TEST(ContextMenuFilter, KeepsEditingAndSelectionActionsOnly) {
  for (const ActionCase& c : kActions) {
    EXPECT_EQ(context_menu_action_allowed(c.action), c.kept) << c.name;
    MenuPtr menu = menu_of({stock(c.action)});
    EXPECT_EQ(keep_allowed_context_menu_items(menu.get()), c.kept) << c.name;
    EXPECT_EQ(describe(menu.get()), c.kept ? c.name : "") << c.name;
  }
}

TEST(ContextMenuFilter, RefusesWhatItDoesNotKnow) {
  // NO_ACTION and CUSTOM are refused outright, and so is the value one past the last known action.
  EXPECT_FALSE(context_menu_action_allowed(WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION));
  EXPECT_FALSE(context_menu_action_allowed(WEBKIT_CONTEXT_MENU_ACTION_CUSTOM));
  // An action a newer engine might add after the last one known here.
  EXPECT_FALSE(context_menu_action_allowed(static_cast<WebKitContextMenuAction>(
      WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT + 1)));
  // The custom items on both sides of copy are dropped. The filter reports true because copy
  // remains.
  MenuPtr menu = menu_of({custom(), stock(WEBKIT_CONTEXT_MENU_ACTION_COPY), custom()});
  EXPECT_TRUE(keep_allowed_context_menu_items(menu.get()));
  EXPECT_EQ(describe(menu.get()), "copy");
}

// Separators left at the start or end of the menu are removed, and runs of separators collapse to
// one. In the second case, dropping reload, back and stop leaves `| cut | | | select-all | |`,
// which becomes `cut | select-all`.
TEST(ContextMenuFilter, TidiesTheSeparatorsAndTellsWhetherAnythingIsLeft) {
  struct MenuCase {
    const char* what;
    std::vector<WebKitContextMenuItem*> items;
    const char* left;
  };
  // The items are made fresh for each case: the menus below take them over.
  const std::vector<MenuCase> cases = {
      {"a link in an editable field",
       {stock(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK), stock(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW),
        stock(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK), stock(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD),
        separator(), stock(WEBKIT_CONTEXT_MENU_ACTION_CUT), stock(WEBKIT_CONTEXT_MENU_ACTION_COPY),
        stock(WEBKIT_CONTEXT_MENU_ACTION_PASTE), separator(), stock(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)},
       "copy-link | cut copy paste"},
      {"separators around dropped items",
       {separator(), stock(WEBKIT_CONTEXT_MENU_ACTION_RELOAD), separator(), stock(WEBKIT_CONTEXT_MENU_ACTION_CUT),
        separator(), stock(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK), separator(), separator(),
        stock(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL), separator(), stock(WEBKIT_CONTEXT_MENU_ACTION_STOP), separator()},
       "cut | select-all"},
      {"the page outside any field",
       {stock(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK), stock(WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD),
        stock(WEBKIT_CONTEXT_MENU_ACTION_STOP), stock(WEBKIT_CONTEXT_MENU_ACTION_RELOAD), separator(),
        stock(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)},
       ""},
      {"an image",
       {stock(WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW), stock(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK),
        stock(WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD),
        stock(WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD)},
       "copy-image copy-image-url"},
      {"separators only", {separator(), separator()}, ""},
      {"nothing", {}, ""},
  };
  for (const MenuCase& c : cases) {
    MenuPtr menu = menu_of(c.items);
    // A non-empty expected line means the filter must report that something is left.
    EXPECT_EQ(keep_allowed_context_menu_items(menu.get()), *c.left != '\0') << c.what;
    EXPECT_EQ(describe(menu.get()), c.left) << c.what;
  }
}

// UNICODE and INPUT_METHODS keep their submenus whole, though those hold only custom items. The
// first FONT_MENU submenu is filtered: custom and open-link go, and the separator between bold and
// italic stays. The second FONT_MENU loses both entries and so disappears. The custom item and
// open-link are refused, and their copy and paste submenus go with them.
TEST(ContextMenuFilter, FiltersSubmenusAndKeepsTheEngineFilledOnesWhole) {
  MenuPtr menu = menu_of({
      // The engine's control characters and input methods carry no stock action of their own.
      with_submenu(stock(WEBKIT_CONTEXT_MENU_ACTION_UNICODE), {custom(), custom()}),
      with_submenu(stock(WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS), {custom()}),
      with_submenu(stock(WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU),
                   {stock(WEBKIT_CONTEXT_MENU_ACTION_BOLD), custom(), separator(),
                    stock(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK), stock(WEBKIT_CONTEXT_MENU_ACTION_ITALIC)}),
      separator(),
      // A submenu emptied by the filter goes with its item; an item refused takes its submenu along.
      with_submenu(stock(WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU), {custom(), stock(WEBKIT_CONTEXT_MENU_ACTION_RELOAD)}),
      with_submenu(custom(), {stock(WEBKIT_CONTEXT_MENU_ACTION_COPY)}),
      with_submenu(stock(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK), {stock(WEBKIT_CONTEXT_MENU_ACTION_PASTE)}),
  });
  EXPECT_TRUE(keep_allowed_context_menu_items(menu.get()));
  // The top-level separator is dropped because everything after it is gone.
  EXPECT_EQ(describe(menu.get()), "unicode(custom custom) input-methods(custom) font(bold | italic)");
}

}  // namespace
}  // namespace quorvane::gtk
