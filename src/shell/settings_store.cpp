/*
 * Keeps a key-to-JSON map guarded by `mutex_`, seeded from defaults, loaded from a file holding a
 * JSON object, and written back atomically. Every mutation calls `changed`. When `auto_save` is
 * set, `changed` pushes a deadline forward and lazily starts a thread that saves once the store
 * has been quiet for the delay. `save` is serialised by `save_mutex_` and builds its text under
 * `mutex_`, but writes to disk with the map unlocked. The registry maps normalized relative paths
 * to shared stores. It loads each store once under the app data directory, and `save_all` saves
 * them outside its own lock.
 */
#include "shell/settings_store.hpp"

#include <algorithm>
#include <cerrno>

#include "base/atomic_file.hpp"

namespace quorvane {

std::expected<nlohmann::json, std::string> parse_store_text(std::string_view text) {
  // With exceptions turned off, bad text yields a discarded value instead of throwing.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(std::string("the file does not hold valid JSON"));
  if (!parsed.is_object()) return std::unexpected(std::string("the file does not hold a JSON object"));
  return parsed;
}

SettingsStore::SettingsStore(std::filesystem::path file, StoreOptions options)
    : file_(std::move(file)), options_(std::move(options)) {
  // `reset_to_defaults` expects its caller to hold `mutex_`, as `reset` and `load_from_file` also
  // do.
  std::lock_guard lock(mutex_);
  reset_to_defaults();
}

SettingsStore::~SettingsStore() {
  // The loop calls `save` on `this`, so it must be joined before the map and mutexes are
  // destroyed.
  if (auto_save_thread_.joinable()) {
    auto_save_thread_.request_stop();
    auto_save_wake_.notify_all();
    auto_save_thread_.join();
  }
}

void SettingsStore::reset_to_defaults() {
  values_.clear();
  // Defaults that are not an object contribute no keys.
  if (options_.defaults.is_object()) {
    for (const auto& [key, value] : options_.defaults.items()) values_.emplace(key, value);
  }
}

std::optional<nlohmann::json> SettingsStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void SettingsStore::set(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
  // `changed` runs with `mutex_` held, so `auto_save_due_` is written under the same lock the loop
  // reads it with.
  changed();
}

bool SettingsStore::erase(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  bool existed = found != values_.end();
  if (existed) values_.erase(found);
  // A key that was not there still schedules an automatic save.
  changed();
  return existed;
}

bool SettingsStore::has(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

std::vector<std::string> SettingsStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(values_.size());
  for (const auto& [key, value] : values_) out.push_back(key);
  return out;
}

std::vector<nlohmann::json> SettingsStore::values() const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> out;
  out.reserve(values_.size());
  for (const auto& [key, value] : values_) out.push_back(value);
  return out;
}

std::vector<SettingsStore::Entry> SettingsStore::entries() const {
  std::lock_guard lock(mutex_);
  return {values_.begin(), values_.end()};
}

std::size_t SettingsStore::length() const {
  std::lock_guard lock(mutex_);
  return values_.size();
}

void SettingsStore::clear() {
  std::lock_guard lock(mutex_);
  values_.clear();
  changed();
}

void SettingsStore::reset() {
  std::lock_guard lock(mutex_);
  reset_to_defaults();
  changed();
}

std::expected<void, std::string> SettingsStore::load_from_file(bool ignore_defaults) {
  std::error_code status_error;
  // A missing file loads as an empty object, while any other status error is reported. The file is
  // read and parsed before locking, so a failed load leaves the current values untouched.
  bool exists = std::filesystem::exists(file_, status_error);
  nlohmann::json parsed = nlohmann::json::object();
  if (exists) {
    auto bytes = read_whole_file(file_);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto decoded = parse_store_text(*bytes);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    parsed = std::move(*decoded);
  } else if (status_error && status_error != std::errc::no_such_file_or_directory) {
    return std::unexpected(status_error.message());
  }

  std::lock_guard lock(mutex_);
  // Example: with defaults {"theme":"dark"} and a file holding {"theme":"light","size":2}, the
  // result is theme=light, size=2. With `override_defaults` set, theme stays dark.
  if (ignore_defaults) {
    values_.clear();
  } else {
    reset_to_defaults();
  }
  for (const auto& [key, value] : parsed.items()) {
    if (options_.override_defaults && !ignore_defaults && options_.defaults.is_object() &&
        options_.defaults.contains(key)) {
      continue;
    }
    values_.insert_or_assign(key, value);
  }
  return {};
}

std::expected<void, std::string> SettingsStore::reload(bool ignore_defaults) { return load_from_file(ignore_defaults); }

std::expected<void, std::string> SettingsStore::save() {
  // Serialises whole saves from the auto-save thread and from explicit callers. `mutex_` is held
  // only while building the text, so `get` and `set` never wait on the disk.
  std::lock_guard saving(save_mutex_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : values_) object[key] = value;
    try {
      // With the default strict handler, `dump` throws on invalid UTF-8 in strings; that error is
      // returned instead.
      text = object.dump(2);
    } catch (const nlohmann::json::exception& error) {
      return std::unexpected(std::string(error.what()));
    }
  }
  std::error_code error;
  // Creates missing folders for nested store names such as "prefs/ui.json".
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) return std::unexpected(error.message());
  return write_file_atomically(file_, text);
}

namespace {

// `now + delay`, or the clock's last time point when the sum would not fit. Compared in the
// delay's own unit: converting a huge delay to the clock's finer one would overflow first.
std::chrono::steady_clock::time_point saturating_deadline(std::chrono::steady_clock::time_point now,
                                                          std::chrono::milliseconds delay) {
  using Clock = std::chrono::steady_clock;
  // A delay of zero or less makes the save due at once.
  if (delay <= std::chrono::milliseconds::zero()) return now;
  const auto room = std::chrono::floor<std::chrono::milliseconds>(Clock::time_point::max() - now);
  // Any delay at or beyond the remaining room saturates at the clock's maximum, so the loop then
  // waits until a change or a stop.
  if (delay >= room) return Clock::time_point::max();
  return now + std::chrono::duration_cast<Clock::duration>(delay);
}

}  // namespace

void SettingsStore::changed() {
  // `auto_save` set to nullopt turns automatic saving off entirely.
  if (!options_.auto_save) return;
  auto_save_due_ = saturating_deadline(std::chrono::steady_clock::now(), *options_.auto_save);
  if (!auto_save_thread_.joinable()) {
    // The thread is started on the first change and captures `this`, which is why the destructor
    // joins it.
    auto_save_thread_ = std::jthread([this](std::stop_token stop) { auto_save_loop(stop); });
  }
  auto_save_wake_.notify_all();
}

void SettingsStore::auto_save_loop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    // With no deadline, the loop sleeps until one is set or a stop is requested.
    if (!auto_save_due_) {
      auto_save_wake_.wait(lock, stop, [this] { return auto_save_due_.has_value(); });
      continue;
    }
    auto due = *auto_save_due_;
    // A later change moves the deadline: wait again until the store has been quiet long enough.
    if (auto_save_wake_.wait_until(lock, stop, due, [this, due] { return auto_save_due_ != due; })) continue;
    if (stop.stop_requested()) break;
    // Cleared before unlocking, so a change made during the save sets a new deadline and causes
    // another save.
    auto_save_due_.reset();
    // `save` locks `mutex_` itself, so the lock is released around it.
    lock.unlock();
    (void)save();  // an automatic save has nobody to report to; the next explicit save does
    lock.lock();
  }
}

SettingsStoreRegistry::SettingsStoreRegistry(DataDirResolver data_dir) : data_dir_(std::move(data_dir)) {}

// Example: for "a/bb/c.json" the file name is "c.json" and the folders are "a" and "bb", so the
// longest folder is 2 bytes.
std::optional<std::string> store_path_form_refusal(std::string_view name) {
  // The file system would take the name only up to the NUL, and a later save fails on it.
  if (name.find('\0') != std::string_view::npos) return "a path without NUL characters";
  if (name.size() > kMaxStorePathBytes) {
    return "a path of at most " + std::to_string(kMaxStorePathBytes) + " bytes, not " + std::to_string(name.size());
  }
  const std::size_t last_slash = name.rfind('/');
  const std::string_view file_name = last_slash == std::string_view::npos ? name : name.substr(last_slash + 1);
  if (file_name.size() > kMaxStoreFileNameBytes) {
    return "a file name of at most " + std::to_string(kMaxStoreFileNameBytes) + " bytes, not " +
           std::to_string(file_name.size());
  }
  std::size_t longest_folder = 0;
  // An empty segment, as in "a//b", counts as length 0.
  for (std::string_view rest = name.substr(0, last_slash == std::string_view::npos ? 0 : last_slash);
       !rest.empty();) {
    const std::size_t slash = rest.find('/');
    longest_folder = std::max(longest_folder, rest.substr(0, slash).size());
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  if (longest_folder > kMaxStoreFolderNameBytes) {
    return "folder names of at most " + std::to_string(kMaxStoreFolderNameBytes) + " bytes, not " +
           std::to_string(longest_folder);
  }
  return std::nullopt;
}

namespace {

// Example: "prefs/./ui.json" normalizes to "prefs/ui.json", so both spellings share one store.
// "prefs/" keeps its trailing slash and is refused.
std::expected<std::string, std::string> store_key(std::string_view name) {
  if (auto unusable = store_path_form_refusal(name)) {
    return std::unexpected("the store path is unusable: expected " + *unusable);
  }
  std::filesystem::path path(name);
  // The empty name passes the form checks above and is refused here.
  if (name.empty()) return std::unexpected(std::string("the store path is empty"));
  if (path.is_absolute() || path.has_root_path()) {
    return std::unexpected(std::string("the store path must be relative to the app data directory"));
  }
  for (const auto& part : path) {
    if (part == "..") return std::unexpected(std::string("the store path must stay inside the app data directory"));
  }
  std::string key = path.lexically_normal().string();
  if (key.empty() || key == "." || key.back() == '/') {
    return std::unexpected(std::string("the store path does not name a file"));
  }
  return key;
}

}  // namespace

std::expected<std::shared_ptr<SettingsStore>, std::string> SettingsStoreRegistry::load(std::string_view name,
                                                                                       const StoreOptions& options) {
  auto key = store_key(name);
  if (!key) return std::unexpected(std::move(key.error()));

  std::lock_guard lock(mutex_);
  // An existing store is returned without applying the new options. `create_new` resets it to the
  // defaults it was first created with.
  if (auto found = stores_.find(*key); found != stores_.end()) {
    if (options.create_new) found->second->reset();
    return found->second;
  }
  auto directory = data_dir_();
  if (!directory) return std::unexpected(std::move(directory.error()));
  auto store = std::make_shared<SettingsStore>(*directory / *key, options);
  // With `create_new`, the file is skipped and the store starts from defaults only. A failed load
  // leaves nothing registered, so a later `load` tries again.
  if (!options.create_new) {
    if (auto loaded = store->load_from_file(false); !loaded) return std::unexpected(std::move(loaded.error()));
  }
  stores_.emplace(*key, store);
  return store;
}

std::shared_ptr<SettingsStore> SettingsStoreRegistry::get_store(std::string_view name) const {
  auto key = store_key(name);
  if (!key) return nullptr;
  std::lock_guard lock(mutex_);
  auto found = stores_.find(*key);
  return found == stores_.end() ? nullptr : found->second;
}

std::vector<std::string> SettingsStoreRegistry::save_all() {
  // The shared pointers are copied under the lock and the stores saved outside it, so slow disk
  // writes do not block `load` or `get_store`. Each failure is reported as its file path followed
  // by the error.
  std::vector<std::shared_ptr<SettingsStore>> stores;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, store] : stores_) stores.push_back(store);
  }
  std::vector<std::string> failures;
  for (const auto& store : stores) {
    if (auto saved = store->save(); !saved) failures.push_back(store->file().string() + ": " + saved.error());
  }
  return failures;
}

}  // namespace quorvane
