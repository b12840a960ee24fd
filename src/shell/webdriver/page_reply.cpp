#include "shell/webdriver/page_reply.hpp"

#include <charconv>
#include <optional>

namespace quorvane::webdriver {

namespace {

// The page-side script writes a success as this prefix, the value's JSON text and "}".
constexpr std::string_view kSuccessPrefix = R"({"ok":true,"value":)";

WdError not_a_reply() { return WdError{"javascript error", "the page answered something that is not a reply"}; }

// The UTF-16 code unit of the escape "\uXXXX" at `at` (which starts with the backslash).
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  const char* digits = text.data() + at + 2;
  unsigned unit = 0;
  const auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
  if (error != std::errc() || end != digits + 4) return std::nullopt;
  return unit;
}

bool is_high_surrogate(std::optional<unsigned> unit) { return unit && *unit >= 0xD800 && *unit <= 0xDBFF; }
bool is_low_surrogate(std::optional<unsigned> unit) { return unit && *unit >= 0xDC00 && *unit <= 0xDFFF; }

// A page string may hold a lone UTF-16 surrogate, which the page's JSON writer escapes as
// "\uD800" and which no UTF-8 text can carry: each such escape becomes "\ufffd". Escapes are
// found by walking the text once, so "\\uD800" (an escaped backslash) is left alone.
std::string with_lone_surrogates_replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    const auto unit = escaped_unit(text, i);
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
      out.append(text.substr(i, 12));
      i += 12;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      out += "\\ufffd";
      i += 6;
    } else {
      out.append(text.substr(i, 2));  // any other escape, "\\" among them
      i += 2;
    }
  }
  return out;
}

// `text` when it is JSON, or when mending its lone surrogates makes it so; else nothing.
std::optional<std::string> json_text(std::string_view text) {
  if (Json::accept(text)) return std::string(text);
  auto mended = with_lone_surrogates_replaced(text);
  if (Json::accept(mended)) return mended;
  return std::nullopt;
}

}  // namespace

WdResult<JsonText> read_page_reply(std::string_view reply) {
  if (reply.starts_with(kSuccessPrefix) && reply.ends_with('}')) {
    auto value = json_text(reply.substr(kSuccessPrefix.size(), reply.size() - kSuccessPrefix.size() - 1));
    if (!value) return std::unexpected(not_a_reply());
    return JsonText{std::move(*value)};
  }
  const auto text = json_text(reply);
  const Json parsed = text ? Json::parse(*text, nullptr, false) : Json();
  if (!text || parsed.is_discarded() || !parsed.is_object() || parsed.value("ok", true)) return std::unexpected(not_a_reply());
  const auto error = parsed.find("error");
  const auto message = parsed.find("message");
  return std::unexpected(WdError{error != parsed.end() && error->is_string() ? error->get<std::string>() : "javascript error",
                                 message != parsed.end() && message->is_string() ? message->get<std::string>() : ""});
}

}  // namespace quorvane::webdriver
