/*
 * Decides which stock context-menu actions a window may show, and prunes a menu down to them.
 * keep_allowed_context_menu_items walks the items once and asks keep_item about each one that is
 * not a separator. keep_item checks the action against context_menu_action_allowed and recurses
 * into any submenu except the two the engine fills itself. A submenu left empty therefore takes
 * its parent item out too. Removals are collected first and carried out after the walk.
 */
#include "shell/gtk/context_menu_filter.hpp"

#include <vector>

namespace quorvane::gtk {

bool context_menu_action_allowed(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
      return true;
    default:
      return false;
  }
}

namespace {

// Recursing into these two would leave nothing allowed and remove the whole submenu, so the check
// stops here and keeps them whole.
bool engine_filled_submenu(WebKitContextMenuAction action) {
  return action == WEBKIT_CONTEXT_MENU_ACTION_UNICODE || action == WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS;
}

bool keep_item(WebKitContextMenuItem* item) {
  const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
  if (!context_menu_action_allowed(action)) return false;
  WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item);
  // An allowed item with a submenu stays only if filtering that submenu leaves something in it.
  // The recursion edits the submenu in place even when its parent item ends up dropped.
  return submenu == nullptr || engine_filled_submenu(action) || keep_allowed_context_menu_items(submenu);
}

}  // namespace

bool keep_allowed_context_menu_items(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> dropped;
  bool any_kept = false;
  // A separator stays only once a kept item follows it, and then only one of a run.
  WebKitContextMenuItem* open_separator = nullptr;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // Example: for [sep, Copy, sep, sep, Paste, sep], the leading separator goes because nothing
      // kept precedes it. The one after Copy is held open and the next is dropped as a duplicate.
      // Paste closes the held one, so it stays. The last one is still open at the end and is
      // removed after the loop.
      if (!any_kept || open_separator != nullptr)
        dropped.push_back(item);
      else
        open_separator = item;
    } else if (keep_item(item)) {
      any_kept = true;
      open_separator = nullptr;
    } else {
      dropped.push_back(item);
    }
  }
  if (open_separator != nullptr) dropped.push_back(open_separator);
  // Removal waits until after the loop because the list walked above belongs to the menu, and
  // removing items while walking it would invalidate node.
  for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
  return any_kept;
}

}  // namespace quorvane::gtk
