/*
 * Serves the page's "dialog" commands: message boxes and file choosers. Both are shown without
 * blocking and are answered later through the moved reply. message checks its text, kind and
 * button set, then builds a modal GTK dialog whose response ids are label indexes;
 * on_message_response maps the chosen id back to a label and destroys the dialog. open and save
 * read the chooser options and filters. The callback passed to show_file_chooser resolves null,
 * one path, or a list, and turns file URIs into local paths where GLib can convert them.
 */
#include <gtk/gtk.h>

#include "shell/gtk/file_dialogs.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/plugins/plugin_support.hpp"
#include "shell/gtk/plugins/plugins.hpp"

namespace quorvane::gtk {
namespace {

// The labels of a message dialog's buttons and which answer each gives, in display order.
struct ButtonSet {
  std::vector<std::string> labels;  // first = accepting button (the default), last = declining
  std::string on_close;             // answer when the dialog is closed without a button
};

// Reads the button set from a `buttons` value that is null (with the optional
// okButtonLabel/cancelButtonLabel pair), a preset name, or a one-key custom object; anything else
// records a refusal in args. For example, {"OkCancelCustom": ["Send", "Discard"]} gives the labels
// Send and Discard and answers Discard on close.
std::optional<ButtonSet> buttons_from(PluginArgs& args) {
  const nlohmann::json& buttons = args.raw("buttons");
  auto ok = args.string_or("okButtonLabel", std::nullopt);
  auto cancel = args.string_or("cancelButtonLabel", std::nullopt);
  // Errors from the label lookups are reported before any check of the button set.
  if (!args) return std::nullopt;
  if (buttons.is_null()) {
    // Only both labels together make two buttons. A lone cancel label is ignored, and a lone ok
    // label, or none, gives one button with that label or "Ok".
    if (ok && cancel) return ButtonSet{{*ok, *cancel}, *cancel};
    return ButtonSet{{ok.value_or("Ok")}, ok.value_or("Ok")};
  }
  if (buttons.is_string()) {
    const std::string& kind = buttons.get_ref<const std::string&>();
    if (kind == "Ok") return ButtonSet{{"Ok"}, "Ok"};
    if (kind == "OkCancel") return ButtonSet{{"Ok", "Cancel"}, "Cancel"};
    if (kind == "YesNo") return ButtonSet{{"Yes", "No"}, "No"};
    if (kind == "YesNoCancel") return ButtonSet{{"Yes", "No", "Cancel"}, "Cancel"};
  } else if (buttons.is_object() && buttons.size() == 1) {
    const std::string& key = buttons.begin().key();
    const nlohmann::json& value = buttons.begin().value();
    // For one label a bare string is also accepted; otherwise the value must be an array of
    // exactly n strings, so n = 3 rejects ["Yes", "No"].
    auto labels = [&](size_t n) -> std::optional<std::vector<std::string>> {
      if (n == 1 && value.is_string()) return std::vector<std::string>{value.get<std::string>()};
      if (!value.is_array() || value.size() != n) return std::nullopt;
      std::vector<std::string> out;
      for (const auto& v : value) {
        if (!v.is_string()) return std::nullopt;
        out.push_back(v.get<std::string>());
      }
      return out;
    };
    if (key == "OkCustom") {
      if (auto l = labels(1)) return ButtonSet{*l, l->front()};
    } else if (key == "OkCancelCustom") {
      if (auto l = labels(2)) return ButtonSet{*l, l->back()};
    } else if (key == "YesNoCancelCustom") {
      if (auto l = labels(3)) return ButtonSet{*l, l->back()};
    }
  }
  // Reached by an unknown preset name, an object with more or fewer than one key, an unknown key,
  // labels of the wrong shape, or a value of any other type.
  args.refuse("buttons", "a button set");
  return std::nullopt;
}

GtkMessageType message_type(std::string_view kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  // Any other kind, including "info" and unknown text, is shown as information.
  return GTK_MESSAGE_INFO;
}

struct MessageState {
  ButtonSet buttons;
  Reply reply;
};

// A response outside the label indexes, such as GTK's negative id for a closed window, gives the
// on_close answer.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto state = unbox<MessageState>(data);
  std::string answer = state->buttons.on_close;
  if (response >= 0 && static_cast<size_t>(response) < state->buttons.labels.size())
    answer = state->buttons.labels[static_cast<size_t>(response)];
  gtk_widget_destroy(GTK_WIDGET(dialog));
  state->reply.resolve(answer);
}

std::vector<FileFilter> filters_from(PluginArgs& options) {
  std::vector<FileFilter> out;
  const nlohmann::json* filters = options.array("filters", false);
  if (filters == nullptr) return out;
  for (const auto& f : *filters) {
    FileFilter filter;
    // In each filter, name is optional but must be text if present, and extensions must be an
    // array of strings. One bad entry refuses the whole option and returns no filters.
    const auto name = f.is_object() ? f.find("name") : f.end();
    const auto extensions = f.is_object() ? f.find("extensions") : f.end();
    const bool well_formed = f.is_object() && (name == f.end() || name->is_string()) && extensions != f.end() &&
                             extensions->is_array() &&
                             std::all_of(extensions->begin(), extensions->end(), [](auto& e) { return e.is_string(); });
    if (!well_formed) {
      options.refuse("filters", "a list of {name, extensions}");
      return {};
    }
    if (name != f.end()) filter.name = name->get<std::string>();
    for (const auto& ext : *extensions) filter.extensions.push_back(ext.get<std::string>());
    out.push_back(std::move(filter));
  }
  return out;
}

nlohmann::json path_or_uri(const std::string& uri) {
  // A URI that is not a local file cannot be converted, so it is returned unchanged.
  GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  return path ? nlohmann::json(std::string(path.get())) : nlohmann::json(uri);
}

// Message dialogs and file choosers the page opens itself.
class DialogPlugin final : public HostedPlugin {
 public:
  std::string name() const override { return "dialog"; }

  bool invoke(PluginCall& call) override {
    if (call.command == "message") return message(call);
    if (call.command == "open" || call.command == "save") return file(call, call.command == "save");
    return false;
  }

 private:
  GtkWindow* parent(const std::string& label) {
    auto window = host_->window(label);
    return window ? GTK_WINDOW(window->native_handles().window) : nullptr;
  }

  bool message(PluginCall& call) {
    PluginArgs args(call.args, name(), call.command);
    auto text = args.string("message");
    auto title = args.string_or("title", std::nullopt);
    auto kind = args.string_or("kind", "info");
    auto buttons = buttons_from(args);
    if (!args) return refuse(call, args);
    // This runs only after every argument has passed its check, so text and buttons hold values
    // here.
    GtkWidget* dialog = gtk_message_dialog_new(parent(call.window_label), GTK_DIALOG_DESTROY_WITH_PARENT,
                                               message_type(*kind), GTK_BUTTONS_NONE, "%s", text->c_str());
    if (title) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
    // Declining buttons first, the accepting one last (the usual GTK order); response = label index.
    for (size_t i = buttons->labels.size(); i-- > 0;)
      gtk_dialog_add_button(GTK_DIALOG(dialog), buttons->labels[i].c_str(), static_cast<gint>(i));
    // Response 0 is the first label, the accepting button, even though it is added last.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                     box(MessageState{std::move(*buttons), std::move(call.reply)}));
    gtk_widget_show_all(dialog);
    return true;
  }

  bool file(PluginCall& call, bool save) {
    PluginArgs args(call.args, name(), call.command);
    // The options come as {"options": {…}}; older callers put them at the top level.
    PluginArgs nested = args.object("options");
    PluginArgs& options = args.has("options") ? nested : args;
    ChooserOptions o;
    o.save = save;
    o.title = options.string_or("title", save ? "Save File" : "Open File").value_or("");
    o.filters = filters_from(options);
    o.default_path = options.string_or("defaultPath", std::nullopt);
    o.multiple = options.boolean_or("multiple", false);
    o.directory = options.boolean_or("directory", false);
    if (!args) return refuse(call, args);
    o.parent = parent(call.window_label);
    // Multiple selection applies only to open; a save always resolves a single path.
    const bool multiple = o.multiple && !save;
    show_file_chooser(o, [reply = std::move(call.reply), multiple](std::vector<std::string> uris) mutable {
      // When no file comes back, the reply resolves null.
      if (uris.empty()) {
        reply.resolve(nullptr);
      } else if (multiple) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& u : uris) list.push_back(path_or_uri(u));
        reply.resolve(list);
      } else {
        reply.resolve(path_or_uri(uris.front()));
      }
    });
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace quorvane::gtk
