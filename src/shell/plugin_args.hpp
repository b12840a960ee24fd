#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane {

// Reads the arguments of one plug-in command without ever throwing. Each getter answers the value,
// or nothing after recording a refusal that names the key and the type it expected; the first
// refusal is kept, and a plug-in answers it (`refusal()`) instead of running the command:
//
//   PluginArgs args(call, "window");
//   auto x = args.integer_or<int>("x", 0);
//   auto y = args.integer_or<int>("y", 0);
//   if (!args) return call.reply.refuse(args.refusal());
//
// Required getters refuse an absent key; the `_or` getters give the fallback for an absent key or
// null, and still refuse a value of another type. Arguments that are not a JSON object hold no
// keys.
class PluginArgs {
 public:
  PluginArgs(const nlohmann::json& args, std::string_view plugin, std::string_view command);
  // The reader keeps a reference to the arguments.
  PluginArgs(nlohmann::json&& args, std::string_view plugin, std::string_view command) = delete;
  // A nested reader reports into its parent, so readers stay where they were made.
  PluginArgs(const PluginArgs&) = delete;
  PluginArgs& operator=(const PluginArgs&) = delete;

  // The object under `key` read with the same rules ({} when absent or null). Its refusals name
  // the nested key as "outer.inner" and are reported through this reader.
  PluginArgs object(std::string_view key);

  std::optional<bool> boolean(std::string_view key);
  bool boolean_or(std::string_view key, bool fallback);

  std::optional<std::string> string(std::string_view key);
  std::optional<std::string> string_or(std::string_view key, std::optional<std::string> fallback);

  std::optional<double> number(std::string_view key);
  double number_or(std::string_view key, double fallback);

  // An integer that fits `T` (a JSON number with a fraction, or out of range, is refused).
  template <std::integral T>
  std::optional<T> integer(std::string_view key) {
    auto v = integer_in(key, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), true);
    return v ? std::optional<T>(static_cast<T>(*v)) : std::nullopt;
  }
  template <std::integral T>
  T integer_or(std::string_view key, T fallback) {
    auto v = integer_in(key, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), false);
    return v ? static_cast<T>(*v) : fallback;
  }

  // The array or object value itself (not copied); nullptr after a refusal, or when an optional
  // one is absent.
  const nlohmann::json* array(std::string_view key, bool required = true);
  const nlohmann::json* any_object(std::string_view key, bool required = true);
  // The value under `key` of whatever type; null when absent.
  const nlohmann::json& raw(std::string_view key) const;
  bool has(std::string_view key) const;

  explicit operator bool() const { return refusal_->empty(); }
  const std::string& refusal() const { return *refusal_; }
  // Records a refusal of a value the getters accepted but the command cannot use.
  void refuse(std::string_view key, std::string_view expected);

 private:
  PluginArgs(const nlohmann::json* args, const PluginArgs& parent, std::string prefix);
  using TypeCheck = bool (nlohmann::json::*)() const noexcept;
  const nlohmann::json* find(std::string_view key, bool required, std::string_view expected);
  const nlohmann::json* typed(std::string_view key, bool required, TypeCheck has_type, std::string_view expected);
  std::optional<std::int64_t> integer_in(std::string_view key, std::int64_t min, std::uint64_t max,
                                         bool required);

  const nlohmann::json* args_;
  std::string plugin_;
  std::string command_;
  std::string prefix_;  // "outer." for a nested reader
  std::string own_refusal_;
  std::string* refusal_;
};

// The refusal text of a command argument that is missing or of the wrong type.
std::string bad_argument_text(std::string_view plugin, std::string_view command, std::string_view key,
                              std::string_view expected);

}  // namespace quorvane
