#include "shell/plugin_args.hpp"

#include <cmath>

namespace quorvane {

namespace {
const nlohmann::json& null_value() {
  static const nlohmann::json null;
  return null;
}
}  // namespace

std::string bad_argument_text(std::string_view plugin, std::string_view command, std::string_view key,
                              std::string_view expected) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("` of plug-in ").append(plugin);
  text.append(": expected ").append(expected);
  return text;
}

PluginArgs::PluginArgs(const nlohmann::json& args, std::string_view plugin, std::string_view command)
    : args_(&args), plugin_(plugin), command_(command), refusal_(&own_refusal_) {}

PluginArgs::PluginArgs(const nlohmann::json* args, const PluginArgs& parent, std::string prefix)
    : args_(args),
      plugin_(parent.plugin_),
      command_(parent.command_),
      prefix_(std::move(prefix)),
      refusal_(parent.refusal_) {}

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
  const nlohmann::json& value = raw(key);
  if (value.is_null()) {
    if (required) refuse(key, expected);
    return nullptr;
  }
  return &value;
}

PluginArgs PluginArgs::object(std::string_view key) {
  const nlohmann::json* value = find(key, false, "an object");
  if (value != nullptr && !value->is_object()) {
    refuse(key, "an object");
    value = nullptr;
  }
  return PluginArgs(value, *this, prefix_ + std::string(key) + ".");
}

std::optional<bool> PluginArgs::boolean(std::string_view key) {
  const nlohmann::json* value = find(key, true, "a boolean");
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) {
    refuse(key, "a boolean");
    return std::nullopt;
  }
  return value->get<bool>();
}

bool PluginArgs::boolean_or(std::string_view key, bool fallback) {
  const nlohmann::json* value = find(key, false, "a boolean");
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) {
    refuse(key, "a boolean");
    return fallback;
  }
  return value->get<bool>();
}

std::optional<std::string> PluginArgs::string(std::string_view key) {
  const nlohmann::json* value = find(key, true, "a string");
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) {
    refuse(key, "a string");
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<std::string> PluginArgs::string_or(std::string_view key, std::optional<std::string> fallback) {
  const nlohmann::json* value = find(key, false, "a string");
  if (value == nullptr) return fallback;
  if (!value->is_string()) {
    refuse(key, "a string");
    return fallback;
  }
  return value->get<std::string>();
}

std::optional<double> PluginArgs::number(std::string_view key) {
  const nlohmann::json* value = find(key, true, "a number");
  if (value == nullptr) return std::nullopt;
  if (!value->is_number()) {
    refuse(key, "a number");
    return std::nullopt;
  }
  return value->get<double>();
}

double PluginArgs::number_or(std::string_view key, double fallback) {
  const nlohmann::json* value = find(key, false, "a number");
  if (value == nullptr) return fallback;
  if (!value->is_number()) {
    refuse(key, "a number");
    return fallback;
  }
  return value->get<double>();
}

std::optional<std::int64_t> PluginArgs::integer_in(std::string_view key, std::int64_t min, std::uint64_t max,
                                                   bool required) {
  const std::string expected = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
  const nlohmann::json* value = find(key, required, expected);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto v = value->get<std::uint64_t>();
    // Values past the signed range only fit an unsigned 64-bit target, which no command takes.
    if (v <= max && v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(v);
  } else if (value->is_number_integer()) {
    auto v = value->get<std::int64_t>();
    if (v >= min && (v < 0 || static_cast<std::uint64_t>(v) <= max)) return v;
  } else if (value->is_number_float()) {
    // The page's numbers are doubles; 3.0 is an integer, 3.5 is not.
    double d = value->get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && d >= static_cast<double>(min) && d <= static_cast<double>(max) &&
        std::fabs(d) < 9007199254740992.0)
      return static_cast<std::int64_t>(d);
  }
  refuse(key, expected);
  return std::nullopt;
}

const nlohmann::json* PluginArgs::array(std::string_view key, bool required) {
  const nlohmann::json* value = find(key, required, "an array");
  if (value != nullptr && !value->is_array()) {
    refuse(key, "an array");
    return nullptr;
  }
  return value;
}

const nlohmann::json* PluginArgs::any_object(std::string_view key, bool required) {
  const nlohmann::json* value = find(key, required, "an object");
  if (value != nullptr && !value->is_object()) {
    refuse(key, "an object");
    return nullptr;
  }
  return value;
}

}  // namespace quorvane
