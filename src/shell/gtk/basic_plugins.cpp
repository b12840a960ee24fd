/*
 * Implements three plug-ins: clipboard text, process exit and restart, and settings stores. Each
 * invoke answers the call's reply and returns true for a command it owns, or false for a command
 * name it does not know. The store plug-in hands stores to the page as resource ids from the host
 * and looks them up again on each later command.
 */
#include <chrono>

#include "shell/gtk/gtk_plugins.hpp"
#include "shell/gtk/gtk_runtime.hpp"
#include "shell/gtk/plugin_util.hpp"
#include "shell/settings_store.hpp"

namespace quorvane {

namespace {

using gtk::bad_argument_text;
using gtk::rid_arg;
using gtk::string_arg;

// ---- clipboard ----------------------------------------------------------------------------------

void on_clipboard_text(GtkClipboard*, const gchar* text, gpointer data) {
  // The reply was moved onto the heap when the request started; taking ownership here frees it
  // once the callback answers.
  std::unique_ptr<PluginReply> reply(static_cast<PluginReply*>(data));
  if (text == nullptr)
    reply->reject_text("the clipboard is empty or holds no text");
  else
    reply->resolve(std::string(text));
}

class ClipboardPlugin final : public Plugin {
 public:
  std::string name() const override { return "clipboard-manager"; }
  bool invoke(PluginCall& call) override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (call.command == "write_text") {
      auto text = string_arg(call.args, "text");
      if (!text) {
        call.reply.reject_text(bad_argument_text(name(), call.command, "text", "a string"));
        return true;
      }
      gtk_clipboard_set_text(clipboard, text->data(), static_cast<gint>(text->size()));
      call.reply.resolve(nullptr);
      return true;
    }
    if (call.command == "read_text") {
      // The request is asynchronous: the reply moves into a heap object that on_clipboard_text
      // owns, and call.reply is left moved-from, so nothing else may answer it.
      gtk_clipboard_request_text(clipboard, on_clipboard_text, new PluginReply(std::move(call.reply)));
      return true;
    }
    if (call.command == "read_image" || call.command == "write_image" || call.command == "write_html" ||
        call.command == "clear") {
      // These commands exist but are refused rather than reported unknown.
      call.reply.reject(gtk::unsupported_command(name(), call.command));
      return true;
    }
    return false;
  }
};

// ---- process ------------------------------------------------------------------------------------

class ProcessPlugin final : public Plugin {
 public:
  std::string name() const override { return "process"; }
  std::expected<void, std::string> init(PluginHost& host) override {
    host_ = &host;
    return {};
  }
  bool invoke(PluginCall& call) override {
    if (call.command == "exit") {
      int code = 0;
      // A missing or non-integer code, such as 1.5, exits with 0.
      if (auto it = call.args.find("code"); it != call.args.end() && it->is_number_integer())
        code = it->get<int>();
      call.reply.resolve(nullptr);
      host_->request_exit(code);
      return true;
    }
    if (call.command == "restart") {
      call.reply.resolve(nullptr);
      host_->request_restart();
      return true;
    }
    return false;
  }

 private:
  // Set by init; invoke dereferences it, so init must run first.
  PluginHost* host_ = nullptr;
};

// ---- settings store -----------------------------------------------------------------------------

StoreOptions store_options(const nlohmann::json& args) {
  StoreOptions options;
  auto it = args.find("options");
  if (it == args.end() || !it->is_object()) return options;
  const auto& o = *it;
  if (auto d = o.find("defaults"); d != o.end() && d->is_object()) options.defaults = *d;
  if (auto a = o.find("autoSave"); a != o.end()) {
    // true turns saving on with a 100 ms delay and false turns it off, while an unsigned number is
    // the delay in milliseconds; any other type, including a negative number, leaves the default.
    if (a->is_boolean())
      options.auto_save = a->get<bool>() ? std::optional(std::chrono::milliseconds(100)) : std::nullopt;
    else if (a->is_number_unsigned())
      options.auto_save = std::chrono::milliseconds(a->get<std::uint64_t>());
  }
  // value() throws nlohmann's type_error when the key is present with a non-boolean value.
  options.create_new = o.value("createNew", false);
  options.override_defaults = o.value("overrideDefaults", false);
  return options;
}

class StorePlugin final : public Plugin {
 public:
  std::string name() const override { return "store"; }
  std::expected<void, std::string> init(PluginHost& host) override {
    host_ = &host;
    return {};
  }

  bool invoke(PluginCall& call) override {
    const std::string& cmd = call.command;
    if (cmd == "load" || cmd == "get_store") {
      auto path = string_arg(call.args, "path");
      if (!path) {
        call.reply.reject_text(bad_argument_text(name(), cmd, "path", "a string"));
        return true;
      }
      auto& registry = host_->app()->settings_stores();
      std::shared_ptr<SettingsStore> store;
      // get_store answers null rather than an error when no store for that path is loaded.
      if (cmd == "get_store") {
        store = registry.get_store(*path);
        if (!store) {
          call.reply.resolve(nullptr);
          return true;
        }
      } else {
        // The options are parsed only for load; get_store ignores them.
        auto loaded = registry.load(*path, store_options(call.args));
        if (!loaded) {
          call.reply.reject_text(loaded.error());
          return true;
        }
        store = *loaded;
      }
      // The page receives a resource id and passes it back as rid in later commands.
      call.reply.resolve(host_->add_resource(store));
      return true;
    }

    static const char* const kStoreCommands[] = {"get",    "set",   "has",   "delete", "clear", "reset",
                                                 "keys",   "values", "entries", "length", "reload", "save"};
    // A name outside this list is not a store command and is left unanswered here.
    if (std::find(std::begin(kStoreCommands), std::end(kStoreCommands), cmd) == std::end(kStoreCommands))
      return false;

    auto rid = rid_arg(call.args);
    std::shared_ptr<SettingsStore> store = rid ? host_->resource<SettingsStore>(*rid) : nullptr;
    if (!store) {
      // A rid that parses but names no settings store, for example 7, gives "resource id 7 is
      // invalid"; a missing or malformed rid gives the argument text.
      call.reply.reject_text(rid ? "resource id " + std::to_string(*rid) + " is invalid"
                                 : bad_argument_text(name(), cmd, "rid", "a resource id"));
      return true;
    }
    // The lambda rejects the reply itself on a missing key, so each caller just skips answering
    // when it returns nothing.
    auto key = [&]() -> std::optional<std::string> {
      auto k = string_arg(call.args, "key");
      if (!k) call.reply.reject_text(bad_argument_text(name(), cmd, "key", "a string"));
      return k;
    };

    if (cmd == "get") {
      if (auto k = key()) {
        auto value = store->get(*k);
        // get answers a pair [value, found], so a stored null is told apart from a missing key:
        // [null, true] versus [null, false].
        nlohmann::json pair = nlohmann::json::array();
        pair.push_back(value.value_or(nullptr));
        pair.push_back(value.has_value());
        call.reply.resolve(std::move(pair));
      }
    } else if (cmd == "set") {
      if (auto k = key()) {
        // A missing value stores null rather than failing.
        store->set(*k, call.args.contains("value") ? call.args["value"] : nlohmann::json(nullptr));
        call.reply.resolve(nullptr);
      }
    } else if (cmd == "has") {
      if (auto k = key()) call.reply.resolve(store->has(*k));
    } else if (cmd == "delete") {
      if (auto k = key()) call.reply.resolve(store->erase(*k));
    } else if (cmd == "clear") {
      store->clear();
      call.reply.resolve(nullptr);
    } else if (cmd == "reset") {
      store->reset();
      call.reply.resolve(nullptr);
    } else if (cmd == "keys") {
      call.reply.resolve(store->keys());
    } else if (cmd == "values") {
      call.reply.resolve(store->values());
    } else if (cmd == "entries") {
      nlohmann::json out = nlohmann::json::array();
      for (auto& [k, v] : store->entries()) {
        nlohmann::json pair = nlohmann::json::array();
        pair.push_back(k);
        pair.push_back(std::move(v));
        out.push_back(std::move(pair));
      }
      call.reply.resolve(std::move(out));
    } else if (cmd == "length") {
      call.reply.resolve(store->length());
    } else if (cmd == "reload") {
      bool ignore_defaults = call.args.value("ignoreDefaults", false);
      if (auto r = store->reload(ignore_defaults); !r)
        call.reply.reject_text(r.error());
      else
        call.reply.resolve(nullptr);
    } else if (cmd == "save") {
      if (auto r = store->save(); !r)
        call.reply.reject_text(r.error());
      else
        call.reply.resolve(nullptr);
    }
    return true;
  }

 private:
  // Set by init; invoke dereferences it, so init must run first.
  PluginHost* host_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> make_clipboard_plugin() { return std::make_unique<ClipboardPlugin>(); }
std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }
std::unique_ptr<Plugin> make_store_plugin() { return std::make_unique<StorePlugin>(); }

}  // namespace quorvane
