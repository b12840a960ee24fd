#pragma once

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"

namespace quorvane {

// The longest automatic-save delay a page may ask for: a day. Longer waits are no use to anyone
// and only risk overflowing the deadline.
inline constexpr std::chrono::milliseconds kMaxAutoSaveDelay = std::chrono::hours(24);

// Options of `SettingsStoreRegistry::load`, the same as the page's load options.
struct StoreOptions {
  // Values a new store starts with, and that `reset` returns to. A JSON object.
  nlohmann::json defaults = nlohmann::json::object();
  // Save this long after the last change; nullopt = no automatic saving ("autoSave": false). A
  // delay too long for the clock waits as long as it can; a negative one counts as none.
  std::optional<std::chrono::milliseconds> auto_save = std::chrono::milliseconds(100);
  // Start from the defaults even when the file or an open store of that name exists.
  bool create_new = false;
  // Let the defaults win over the values read from the file.
  bool override_defaults = false;
};

// A key-value store persisted as one pretty-printed JSON object, keys in ascending byte order.
// Thread-safe: every operation takes the store's own lock (taken after the archive lock, never
// before it). Every operation maps 1:1 onto a "plugin:store|…" command of the same name
// (`erase` is "delete"). Changes (set, erase, clear, reset) schedule an automatic save when the
// store has one; a save always writes a temporary file in the same directory and renames it over
// the store's file, so the file is either the old or the new content, never half written.
class SettingsStore {
 public:
  using Entry = std::pair<std::string, nlohmann::json>;

  SettingsStore(std::filesystem::path file, StoreOptions options);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::filesystem::path& file() const { return file_; }

  std::optional<nlohmann::json> get(std::string_view key) const;
  void set(std::string_view key, nlohmann::json value);
  // True when the key was there.
  bool erase(std::string_view key);
  bool has(std::string_view key) const;
  std::vector<std::string> keys() const;
  std::vector<nlohmann::json> values() const;
  std::vector<Entry> entries() const;
  std::size_t length() const;
  // Removes every key (defaults included).
  void clear();
  // Back to the defaults.
  void reset();
  // Reads the file again; a missing file gives the defaults (or nothing with `ignore_defaults`).
  // The error is a reason text: the file cannot be read or does not hold a JSON object.
  std::expected<void, std::string> reload(bool ignore_defaults = false);
  // The error is a reason text: the directory or the file cannot be written.
  std::expected<void, std::string> save();

 private:
  friend class SettingsStoreRegistry;
  std::expected<void, std::string> load_from_file(bool ignore_defaults);
  void changed();  // caller holds mutex_
  void reset_to_defaults();  // caller holds mutex_
  void auto_save_loop(std::stop_token stop);

  const std::filesystem::path file_;
  const StoreOptions options_;
  std::mutex save_mutex_;  // one save at a time, so an older snapshot never lands last
  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::json, std::less<>> values_;
  std::condition_variable_any auto_save_wake_;
  std::optional<std::chrono::steady_clock::time_point> auto_save_due_;
  std::jthread auto_save_thread_;
};

// The content of a store's file as the store reads it: a JSON object. The error is the reason the
// store refuses the file ("the file does not hold valid JSON", "the file does not hold a JSON
// object").
std::expected<nlohmann::json, std::string> parse_store_text(std::string_view text);

// The longest store name the file system takes (PATH_MAX less its NUL), the longest folder in it
// (NAME_MAX), and the longest file name: a save writes a temporary file whose name is longer.
inline constexpr std::size_t kMaxStorePathBytes = PATH_MAX - 1;
inline constexpr std::size_t kMaxStoreFolderNameBytes = NAME_MAX;
inline constexpr std::size_t kMaxStoreFileNameBytes = NAME_MAX - kAtomicWriteTempNameExtraBytes;

// What a store name must be when `name` holds a NUL character or passes one of the limits above,
// worded to follow "expected" ("a path of at most 4095 bytes, not 65536"); nullopt when its form
// is fine. Where it points is `SettingsStoreRegistry::load`'s to judge.
std::optional<std::string> store_path_form_refusal(std::string_view name);

// The stores of the process, one per file name: the page and the back end that open
// "settings.json" get the same store. Files live in the application data directory.
class SettingsStoreRegistry {
 public:
  using DataDirResolver = std::function<std::expected<std::filesystem::path, std::string>()>;

  explicit SettingsStoreRegistry(DataDirResolver data_dir);

  // The open store of that name, or a new one read from its file ("plugin:store|load"). The
  // options apply only when the store is created, except `create_new`, which resets an open
  // store to the defaults. The name is a relative path inside the data directory; an absolute
  // name, one with a ".." component and one `store_path_form_refusal` refuses are refused. The
  // error is a reason text.
  std::expected<std::shared_ptr<SettingsStore>, std::string> load(std::string_view name,
                                                                   const StoreOptions& options = {});
  // The open store of that name, or nullptr ("plugin:store|get_store").
  std::shared_ptr<SettingsStore> get_store(std::string_view name) const;
  // Saves every open store once more (the window shell calls this when the event loop ends).
  // Failures are skipped; the texts are returned for a diagnostic.
  std::vector<std::string> save_all();

 private:
  DataDirResolver data_dir_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SettingsStore>, std::less<>> stores_;
};

}  // namespace quorvane
