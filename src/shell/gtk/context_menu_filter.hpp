#pragma once

#include <webkit2/webkit2.h>

namespace quorvane::gtk {

// Whether the window's context menu may offer one of the engine's stock actions. Only editing and
// selection are offered: cutting, copying (a link address or an image too: that only fills the
// clipboard, as copying a selection does), pasting, deleting, selecting, and the spelling,
// input-method and formatting items of editable fields. Whatever navigates, reloads, opens a
// window, downloads, plays media or inspects is refused, and so is any action this list does not
// name: custom ones and those a newer engine adds.
bool context_menu_action_allowed(WebKitContextMenuAction action);

// Takes out of `menu` every item whose action is not allowed, and the separators left with nothing
// to separate. The submenus of allowed items are filtered in turn and go when nothing is left in
// them, except the two the engine fills with what an editable field can take (control characters,
// input methods): their entries have no stock action, and each only puts text into the field.
// Whether anything is left to show.
bool keep_allowed_context_menu_items(WebKitContextMenu* menu);

}  // namespace quorvane::gtk
