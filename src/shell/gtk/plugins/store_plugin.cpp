/*
 * Serves the page's key-value stores. "load" opens or creates a store through the application's
 * registry with options parsed from the call, and "get_store" looks up one already open; both hand
 * the page a resource id. Every other store command names that id in "rid", which is resolved
 * against the host's resource table before the SettingsStore is read or changed. Argument faults
 * are gathered in PluginArgs and answered with refuse before any store is touched.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "shell/app_handle.hpp"
#include "shell/gtk/plugins/plugin_support.hpp"
#include "shell/gtk/plugins/plugins.hpp"
#include "shell/settings_store.hpp"

namespace quorvane::gtk {
namespace {

// Reads the nested "options" object into StoreOptions; a field that is not given keeps its
// default, and createNew and overrideDefaults default to false.
StoreOptions store_options(PluginArgs& args) {
  StoreOptions options;
  PluginArgs given = args.object("options");
  if (const nlohmann::json* defaults = given.any_object("defaults", false)) options.defaults = *defaults;
  const nlohmann::json& auto_save = given.raw("autoSave");
  // autoSave takes true (100 ms), false (off), or an unsigned millisecond count up to
  // kMaxAutoSaveDelay, e.g. 250 gives 250 ms; null keeps the default, and any other value, a
  // negative or fractional number included, is refused.
  if (auto_save.is_boolean()) {
    options.auto_save = auto_save.get<bool>() ? std::optional(std::chrono::milliseconds(100)) : std::nullopt;
  } else if (auto_save.is_number_unsigned() &&
             auto_save.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxAutoSaveDelay.count())) {
    options.auto_save = std::chrono::milliseconds(auto_save.get<std::uint64_t>());
  } else if (!auto_save.is_null()) {
    given.refuse("autoSave",
                 "a boolean or a number of milliseconds from 0 to " + std::to_string(kMaxAutoSaveDelay.count()));
  }
  options.create_new = given.boolean_or("createNew", false);
  options.override_defaults = given.boolean_or("overrideDefaults", false);
  return options;
}

// Commands that act on an opened store by its "rid"; anything outside this list and the two open
// commands is left to other plug-ins.
constexpr std::array<std::string_view, 12> kStoreCommands = {
    "get", "set", "has", "delete", "clear", "reset", "keys", "values", "entries", "length", "reload", "save"};

// The page's key-value stores ("settings.json"), shared with the back end.
class StorePlugin final : public HostedPlugin {
 public:
  std::string name() const override { return "store"; }

  bool invoke(PluginCall& call) override {
    const std::string& cmd = call.command;
    PluginArgs args(call.args, name(), cmd);
    if (cmd == "load" || cmd == "get_store") return open(call, args);
    if (std::find(kStoreCommands.begin(), kStoreCommands.end(), cmd) == kStoreCommands.end()) return false;

    auto rid = args.integer<std::uint32_t>("rid");
    if (!args) return refuse(call, args);
    // The lookup is typed, so a rid naming some other kind of resource comes back null here and is
    // refused like an unknown id.
    std::shared_ptr<SettingsStore> store = host_->resource<SettingsStore>(*rid);
    if (!store) {
      call.reply.refuse("resource id " + std::to_string(*rid) + " is invalid");
      return true;
    }

    if (cmd == "get" || cmd == "set" || cmd == "has" || cmd == "delete") {
      auto key = args.string("key");
      if (!args) return refuse(call, args);
      if (cmd == "get") {
        auto value = store->get(*key);
        // "get" answers a pair [value, found], so a stored null can be told from a missing key,
        // which gives [null, false].
        call.reply.resolve(nlohmann::json::array({value.value_or(nullptr), value.has_value()}));
      } else if (cmd == "set") {
        store->set(*key, args.raw("value"));
        call.reply.resolve(nullptr);
      } else if (cmd == "has") {
        call.reply.resolve(store->has(*key));
      } else {
        call.reply.resolve(store->erase(*key));
      }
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
      for (auto& [k, v] : store->entries()) out.push_back(nlohmann::json::array({k, std::move(v)}));
      call.reply.resolve(std::move(out));
    } else if (cmd == "length") {
      call.reply.resolve(store->length());
    } else if (cmd == "reload") {
      // Only "reload" reads a second argument, so its refusal is checked here on its own.
      const bool ignore_defaults = args.boolean_or("ignoreDefaults", false);
      if (!args) return refuse(call, args);
      answer(call, store->reload(ignore_defaults));
    } else if (cmd == "save") {
      answer(call, store->save());
    }
    return true;
  }

 private:
  // "get_store" resolves null rather than refusing when no store is open at the path. "load"
  // refuses with the registry's error text when loading fails. A found store is added as a new
  // resource each time, so opening it twice gives two ids.
  bool open(PluginCall& call, PluginArgs& args) {
    auto path = args.string("path");
    if (!args) return refuse(call, args);
    auto& registry = host_->app()->settings_stores();
    std::shared_ptr<SettingsStore> store;
    if (call.command == "get_store") {
      store = registry.get_store(*path);
      if (!store) {
        call.reply.resolve(nullptr);
        return true;
      }
    } else {
      // A bad path is only recorded here; the options are still parsed, and the single check after
      // them answers either fault.
      if (auto unusable = store_path_form_refusal(*path)) args.refuse("path", *unusable);
      StoreOptions options = store_options(args);
      if (!args) return refuse(call, args);
      auto loaded = registry.load(*path, options);
      if (!loaded) {
        call.reply.refuse(loaded.error());
        return true;
      }
      store = *loaded;
    }
    call.reply.resolve(host_->add_resource(store));
    return true;
  }

  // Turns a store operation's outcome into the reply: null on success, otherwise a refusal with
  // its error text.
  static void answer(PluginCall& call, const std::expected<void, std::string>& done) {
    if (done)
      call.reply.resolve(nullptr);
    else
      call.reply.refuse(done.error());
  }
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin() { return std::make_unique<StorePlugin>(); }

}  // namespace quorvane::gtk
