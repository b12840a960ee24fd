/*
 * Reads command arguments without throwing. Each typed getter goes through `typed`, then `find`,
 * then `raw`, so a missing, null or mistyped value comes back as nullptr or nullopt along with a
 * recorded refusal. Refusals are written through the `refusal_` pointer. A top-level reader points
 * it at its own string; a nested reader made by `object` shares its parent's pointer and adds a
 * key prefix, so whichever refusal comes first anywhere in the tree is the one kept. The reader
 * holds only a pointer to the JSON, so the arguments must outlive every reader over them.
 */
#include "shell/plugin_args.hpp"

#include <cmath>

namespace quorvane {

namespace {
// `raw` can return this by reference for a missing key, so callers never hold a reference to a
// temporary.
const nlohmann::json& null_value() {
  static const nlohmann::json null;
  return null;
}
}  // namespace

// Example: ("window", "set_size", "size.width", "a number") gives "invalid args `size.width` for
// command `set_size` of plug-in window: expected a number".
std::string bad_argument_text(std::string_view plugin, std::string_view command, std::string_view key,
                              std::string_view expected) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("` of plug-in ").append(plugin);
  text.append(": expected ").append(expected);
  return text;
}

// A top-level reader records into its own string. Because readers cannot be copied, a nested
// reader's pointer into this string stays valid while this reader lives.
PluginArgs::PluginArgs(const nlohmann::json& args, std::string_view plugin, std::string_view command)
    : args_(&args), plugin_(plugin), command_(command), refusal_(&own_refusal_) {}

// `args` is nullptr when the nested key was absent, null or not an object. `has` and `raw` then
// see no keys, so required getters refuse and `_or` getters give their fallback.
PluginArgs::PluginArgs(const nlohmann::json* args, const PluginArgs& parent, std::string prefix)
    : args_(args),
      plugin_(parent.plugin_),
      command_(parent.command_),
      prefix_(std::move(prefix)),
      refusal_(parent.refusal_) {}

// The key is joined to the prefix, so prefix "size." and key "width" are reported as "size.width".
void PluginArgs::refuse(std::string_view key, std::string_view expected) {
  if (!refusal_->empty()) return;  // the first refusal is the one answered
  *refusal_ = bad_argument_text(plugin_, command_, prefix_ + std::string(key), expected);
}

bool PluginArgs::has(std::string_view key) const {
  return args_ != nullptr && args_->is_object() && args_->contains(key);
}

const nlohmann::json& PluginArgs::raw(std::string_view key) const {
  if (args_ == nullptr || !args_->is_object()) return null_value();
  auto it = args_->find(key);
  return it == args_->end() ? null_value() : *it;
}

// The value of `key`, or nullptr: absent or null (refused when required).
const nlohmann::json* PluginArgs::find(std::string_view key, bool required, std::string_view expected) {
  // An explicit JSON null is treated like an absent key: a required getter refuses it and an
  // optional one falls back.
  const nlohmann::json& value = raw(key);
  if (value.is_null()) {
    if (required) refuse(key, expected);
    return nullptr;
  }
  return &value;
}

// The value of `key` when `has_type` holds for it, or nullptr: absent or null (refused when
// required), or of another type (refused).
const nlohmann::json* PluginArgs::typed(std::string_view key, bool required, TypeCheck has_type,
                                        std::string_view expected) {
  const nlohmann::json* value = find(key, required, expected);
  // `has_type` is a member-function pointer such as `&nlohmann::json::is_number`, called through
  // `->*`. A value of the wrong type is refused even when the key is optional.
  if (value != nullptr && !(value->*has_type)()) {
    refuse(key, expected);
    return nullptr;
  }
  return value;
}

PluginArgs PluginArgs::object(std::string_view key) {
  // Called with required false, so an absent key yields a nested reader over nullptr that has no
  // keys. A wrong type records a refusal here, and the nested reader then reads nothing.
  return PluginArgs(typed(key, false, &nlohmann::json::is_object, "an object"), *this,
                    prefix_ + std::string(key) + ".");
}

std::optional<bool> PluginArgs::boolean(std::string_view key) {
  const nlohmann::json* value = typed(key, true, &nlohmann::json::is_boolean, "a boolean");
  return value ? std::optional(value->get<bool>()) : std::nullopt;
}

bool PluginArgs::boolean_or(std::string_view key, bool fallback) {
  const nlohmann::json* value = typed(key, false, &nlohmann::json::is_boolean, "a boolean");
  return value ? value->get<bool>() : fallback;
}

std::optional<std::string> PluginArgs::string(std::string_view key) {
  const nlohmann::json* value = typed(key, true, &nlohmann::json::is_string, "a string");
  return value ? std::optional(value->get<std::string>()) : std::nullopt;
}

std::optional<std::string> PluginArgs::string_or(std::string_view key, std::optional<std::string> fallback) {
  const nlohmann::json* value = typed(key, false, &nlohmann::json::is_string, "a string");
  return value ? std::optional(value->get<std::string>()) : fallback;
}

std::optional<double> PluginArgs::number(std::string_view key) {
  const nlohmann::json* value = typed(key, true, &nlohmann::json::is_number, "a number");
  return value ? std::optional(value->get<double>()) : std::nullopt;
}

double PluginArgs::number_or(std::string_view key, double fallback) {
  const nlohmann::json* value = typed(key, false, &nlohmann::json::is_number, "a number");
  return value ? value->get<double>() : fallback;
}

std::optional<std::int64_t> PluginArgs::integer_in(std::string_view key, std::int64_t min, std::uint64_t max,
                                                   bool required) {
  // The text is built before the lookup because every failure path uses it. For `int` it reads "an
  // integer from -2147483648 to 2147483647".
  const std::string expected = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
  const nlohmann::json* value = find(key, required, expected);
  if (value == nullptr) return std::nullopt;
  // nlohmann's `is_number_integer` is also true for unsigned values, so this unsigned branch has
  // to be tested first.
  if (value->is_number_unsigned()) {
    auto v = value->get<std::uint64_t>();
    // Values past the signed range only fit an unsigned 64-bit target, which no command takes.
    if (v <= max && v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(v);
  } else if (value->is_number_integer()) {
    // A negative value needs only the `min` check. A non-negative one is compared with `max` as
    // unsigned, which keeps a `max` of 2^64−1 exact; for `uint8_t`, -1 fails `v >= min`.
    auto v = value->get<std::int64_t>();
    if (v >= min && (v < 0 || static_cast<std::uint64_t>(v) <= max)) return v;
  } else if (value->is_number_float()) {
    // The page's numbers are doubles; 3.0 is an integer, 3.5 is not.
    double d = value->get<double>();
    // Below 2^53 a whole double converts to `int64_t` exactly. For example, 3.0 passes, while 3.5,
    // NaN and 1e20 all fall through to the refusal.
    if (std::isfinite(d) && d == std::trunc(d) && d >= static_cast<double>(min) && d <= static_cast<double>(max) &&
        std::fabs(d) < 9007199254740992.0)
      return static_cast<std::int64_t>(d);
  }
  // Reached for any non-number value and for any number out of range or with a fraction.
  refuse(key, expected);
  return std::nullopt;
}

// The returned pointer points into the argument JSON and lives only as long as it does.
const nlohmann::json* PluginArgs::array(std::string_view key, bool required) {
  return typed(key, required, &nlohmann::json::is_array, "an array");
}

const nlohmann::json* PluginArgs::any_object(std::string_view key, bool required) {
  return typed(key, required, &nlohmann::json::is_object, "an object");
}

}  // namespace quorvane
