/*
 * Reads and writes text on the GTK CLIPBOARD selection for the "clipboard-manager" commands. A
 * write resolves at once. A read boxes the reply into GTK's asynchronous text request, and
 * on_clipboard_text settles it when the text arrives. Image, HTML and clear commands are
 * recognised but rejected as unsupported.
 */
#include <gtk/gtk.h>

#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/plugins/plugin_support.hpp"
#include "shell/gtk/plugins/plugins.hpp"

namespace quorvane::gtk {
namespace {

void on_clipboard_text(GtkClipboard*, const gchar* text, gpointer data) {
  auto reply = unbox<Reply>(data);
  if (text == nullptr)
    reply->refuse("the clipboard is empty or holds no text");
  else
    reply->resolve(std::string(text));
}

// Text on the system clipboard.
class ClipboardPlugin final : public Plugin {
 public:
  std::string name() const override { return "clipboard-manager"; }
  bool invoke(PluginCall& call) override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (call.command == "write_text") {
      PluginArgs args(call.args, name(), call.command);
      auto text = args.string("text");
      if (!args) return refuse(call, args);
      // The explicit length spares GTK a length scan of the string.
      gtk_clipboard_set_text(clipboard, text->data(), static_cast<gint>(text->size()));
      call.reply.resolve(nullptr);
      return true;
    }
    if (call.command == "read_text") {
      // The reply is moved out of the call and is settled in on_clipboard_text, after invoke has
      // already returned true.
      gtk_clipboard_request_text(clipboard, on_clipboard_text, box(std::move(call.reply)));
      return true;
    }
    if (call.command == "read_image" || call.command == "write_image" || call.command == "write_html" ||
        call.command == "clear") {
      call.reply.reject(unsupported_command(name(), call.command));
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_clipboard_plugin() { return std::make_unique<ClipboardPlugin>(); }

}  // namespace quorvane::gtk
