/*
 * Implements the "dialog" plug-in. "message" shows a GTK message dialog whose buttons come from
 * the call's arguments, and "open" and "save" show a native file chooser through
 * gtk::show_file_chooser. Each command moves the call's reply into heap state that the GTK
 * callback owns, so invoke returns at once and the reply is settled later on the main thread, when
 * the user answers. A message answers with the clicked button's label; a file chooser answers with
 * null, one path or a list of paths.
 */
#include "shell/gtk/gtk_plugins.hpp"
#include "shell/gtk/gtk_runtime.hpp"
#include "shell/gtk/plugin_util.hpp"

namespace quorvane {

namespace {

using gtk::bad_argument_text;
using gtk::string_arg;

// The labels of a message dialog's buttons and which answer each gives, in display order.
struct ButtonSet {
  std::vector<std::string> labels;  // first = accepting button (the default), last = declining
  std::string on_close;             // answer when the dialog is closed without a button
};

// Builds the button set from the okButtonLabel/cancelButtonLabel pair, a preset name, or a one-key
// object of custom labels. Anything else gives nullopt, which message() rejects. For
// {"OkCancelCustom": ["Go", "Stop"]} the labels are Go and Stop, and closing the dialog answers
// "Stop".
std::optional<ButtonSet> buttons_from(const nlohmann::json& args) {
  auto it = args.find("buttons");
  std::optional<std::string> ok = string_arg(args, "okButtonLabel");
  std::optional<std::string> cancel = string_arg(args, "cancelButtonLabel");
  // With no buttons key, both labels give an accept/decline pair that answers the cancel label on
  // close. With only okButtonLabel "Save" there is one button "Save", and closing also answers
  // "Save". With neither label there is a single "Ok".
  if (it == args.end() || it->is_null()) {
    if (ok && cancel) return ButtonSet{{*ok, *cancel}, *cancel};
    return ButtonSet{{ok.value_or("Ok")}, ok.value_or("Ok")};
  }
  if (it->is_string()) {
    const std::string& kind = it->get_ref<const std::string&>();
    if (kind == "Ok") return ButtonSet{{"Ok"}, "Ok"};
    if (kind == "OkCancel") return ButtonSet{{"Ok", "Cancel"}, "Cancel"};
    if (kind == "YesNo") return ButtonSet{{"Yes", "No"}, "No"};
    if (kind == "YesNoCancel") return ButtonSet{{"Yes", "No", "Cancel"}, "Cancel"};
    return std::nullopt;
  }
  if (it->is_object() && it->size() == 1) {
    const std::string key = it->begin().key();
    const nlohmann::json& value = it->begin().value();
    // Gives exactly n strings or nullopt. A bare string is accepted only when n is 1, so OkCustom
    // takes "Go" or ["Go"], while OkCancelCustom rejects a string.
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
  return std::nullopt;
}

// Any other or missing kind, "info" included, gives the information type.
GtkMessageType message_type(std::string_view kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

struct MessageState {
  ButtonSet buttons;
  PluginReply reply;
};

// Takes back the MessageState boxed in message(), so it is freed when this handler returns.
// Responses 0 to n-1 are the label indexes given to the buttons. Negative GTK responses, such as
// closing the window, map to on_close.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageState> state(static_cast<MessageState*>(data));
  std::string answer = state->buttons.on_close;
  if (response >= 0 && static_cast<size_t>(response) < state->buttons.labels.size())
    answer = state->buttons.labels[static_cast<size_t>(response)];
  gtk_widget_destroy(GTK_WIDGET(dialog));
  state->reply.resolve(answer);
}

// Non-object entries are skipped, a missing name becomes empty, and non-string extensions are
// dropped, so {"name": "Images", "extensions": ["png", 3]} keeps only "png".
std::vector<FileFilter> filters_from(const nlohmann::json& options) {
  std::vector<FileFilter> out;
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return out;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    FileFilter filter;
    filter.name = string_arg(f, "name").value_or("");
    if (auto e = f.find("extensions"); e != f.end() && e->is_array())
      for (const auto& ext : *e)
        if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
    out.push_back(std::move(filter));
  }
  return out;
}

// Local file URIs become plain paths; a URI that GLib cannot turn into a file name is returned
// unchanged.
nlohmann::json path_or_uri(const std::string& uri) {
  gtk::GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  return path ? nlohmann::json(std::string(path.get())) : nlohmann::json(uri);
}

class DialogPlugin final : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  std::expected<void, std::string> init(PluginHost& host) override {
    host_ = &host;
    return {};
  }

  bool invoke(PluginCall& call) override {
    if (call.command == "message") {
      message(call);
      return true;
    }
    if (call.command == "open" || call.command == "save") {
      file(call, call.command == "save");
      return true;
    }
    return false;
  }

 private:
  // Null when the host is not the GTK runtime or no open window has this label; the dialog then
  // has no parent.
  GtkWindow* parent(const std::string& label) {
    auto* rt = dynamic_cast<gtk::Runtime*>(host_);
    if (rt == nullptr) return nullptr;
    auto w = rt->find_window(label);
    return w ? w->gtk_window() : nullptr;
  }

  void message(PluginCall& call) {
    const nlohmann::json& args = call.args;
    auto text = string_arg(args, "message");
    if (!text) {
      call.reply.reject_text(bad_argument_text("dialog", "message", "message", "a string"));
      return;
    }
    auto buttons = buttons_from(args);
    if (!buttons) {
      call.reply.reject_text(bad_argument_text("dialog", "message", "buttons", "a button set"));
      return;
    }
    // Passing the text through "%s" keeps percent signs in the message from being read as format
    // directives.
    GtkWidget* dialog = gtk_message_dialog_new(parent(call.window_label), GTK_DIALOG_DESTROY_WITH_PARENT,
                                               message_type(string_arg(args, "kind").value_or("info")),
                                               GTK_BUTTONS_NONE, "%s", text->c_str());
    if (auto title = string_arg(args, "title")) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
    // Declining buttons first, the accepting one last (the usual GTK order); response = label index.
    for (size_t i = buttons->labels.size(); i-- > 0;)
      gtk_dialog_add_button(GTK_DIALOG(dialog), buttons->labels[i].c_str(), static_cast<gint>(i));
    // Response 0 is labels[0], the accepting button, so it is the default.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The reply moves into state owned by the response handler, so call.reply must not be used
    // after this.
    auto* state = new MessageState{std::move(*buttons), std::move(call.reply)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), state);
    gtk_widget_show_all(dialog);
  }

  void file(PluginCall& call, bool save) {
    // Options may sit under an "options" object or directly at the top level of args.
    const nlohmann::json& options =
        call.args.contains("options") && call.args["options"].is_object() ? call.args["options"] : call.args;
    gtk::ChooserOptions o;
    o.save = save;
    o.title = string_arg(options, "title").value_or(save ? "Save File" : "Open File");
    o.filters = filters_from(options);
    o.default_path = string_arg(options, "defaultPath");
    o.multiple = options.value("multiple", false);
    o.directory = options.value("directory", false);
    o.parent = parent(call.window_label);
    // Saving always yields one file, so multiple only shapes the answer for open.
    bool multiple = o.multiple && !save;
    auto reply = std::make_shared<PluginReply>(std::move(call.reply));
    // A dismissed chooser gives an empty list, which resolves to null.
    gtk::show_file_chooser(o, [reply, multiple](std::vector<std::string> uris) {
      if (uris.empty()) {
        reply->resolve(nullptr);
      } else if (multiple) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& u : uris) list.push_back(path_or_uri(u));
        reply->resolve(std::move(list));
      } else {
        reply->resolve(path_or_uri(uris.front()));
      }
    });
  }

  PluginHost* host_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace quorvane
