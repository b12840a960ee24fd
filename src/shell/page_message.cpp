#include "shell/page_message.hpp"

#include <cstdint>
#include <optional>

#include "base/json_nesting.hpp"

namespace quorvane {
namespace {

// The page never sends more than a few levels.
constexpr int kMaxDepth = 256;

// The "bytes" member as raw bytes, or nothing when it is not an array of JSON integers 0–255:
// one element of another kind or range spoils the whole message.
std::optional<RawBytes> bytes_of(const nlohmann::json& value) {
  if (!value.is_array()) return std::nullopt;
  RawBytes raw;
  raw.bytes.reserve(value.size());
  for (const auto& element : value) {
    // Signed and unsigned integers both arrive here; each is compared in its own type, so a huge
    // unsigned value is not folded into range.
    if (element.is_number_unsigned()) {
      if (element.get<std::uint64_t>() > 255) return std::nullopt;
    } else if (element.is_number_integer()) {
      const auto v = element.get<std::int64_t>();
      if (v < 0 || v > 255) return std::nullopt;
    } else {
      return std::nullopt;
    }
    raw.bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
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
    auto raw = bytes_of(*bytes);
    if (!raw) return std::unexpected(std::string(kMalformedRequestText));
    parsed.payload = std::move(*raw);
  } else if (auto args = message.find("args"); args != message.end()) {
    parsed.payload = std::move(*args);
  }
  return parsed;
}

}  // namespace quorvane
