/*
 * Helpers for reading plug-in command arguments. The lookups return nothing, instead of throwing,
 * when args is not an object, the key is absent, or the value has the wrong type.
 */
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/plugin.hpp"

namespace quorvane::gtk {

// The refusal text of a command argument that is missing or of the wrong type.
inline std::string bad_argument_text(std::string_view plugin, std::string_view command, std::string_view key,
                                     std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "` of plug-in " +
         std::string(plugin) + ": expected " + std::string(expected);
}

inline std::optional<std::string> string_arg(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only unsigned JSON integers that fit in 32 bits are accepted; 4294967296 gives nothing rather
// than wrapping to 0.
inline std::optional<std::uint32_t> rid_arg(const nlohmann::json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  auto v = it->get<std::uint64_t>();
  if (v > 0xffffffffu) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

}  // namespace quorvane::gtk
