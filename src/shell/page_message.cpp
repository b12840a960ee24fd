#include "shell/page_message.hpp"

#include <cstdint>

#include "base/json_nesting.hpp"

namespace quorvane {
namespace {

// The page never sends more than a few levels.
constexpr int kMaxDepth = 256;

RawBytes bytes_of(const nlohmann::json& value) {
  RawBytes raw;
  if (!value.is_array()) return raw;
  raw.bytes.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_number_integer()) return {};
    // Both signed and unsigned integers arrive here; compare through the signed view only when
    // the value is signed, so a huge unsigned value is not folded into range.
    if (element.is_number_unsigned()) {
      auto v = element.get<std::uint64_t>();
      if (v > 255) return {};
      raw.bytes.push_back(static_cast<std::uint8_t>(v));
    } else {
      auto v = element.get<std::int64_t>();
      if (v < 0 || v > 255) return {};
      raw.bytes.push_back(static_cast<std::uint8_t>(v));
    }
  }
  return raw;
}

}  // namespace

std::expected<PageMessage, std::string> parse_page_message(std::string_view text) {
  if (json_nests_deeper_than(text, kMaxDepth)) return std::unexpected(std::string(kMalformedRequestText));
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return std::unexpected(std::string(kMalformedRequestText));
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return std::unexpected(std::string(kMalformedRequestText));

  PageMessage parsed;
  parsed.command = cmd->get<std::string>();
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    parsed.payload = bytes_of(*bytes);
  } else if (auto args = message.find("args"); args != message.end()) {
    parsed.payload = std::move(*args);
  }
  return parsed;
}

}  // namespace quorvane
