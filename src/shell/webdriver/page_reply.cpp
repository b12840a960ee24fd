#include "shell/webdriver/page_reply.hpp"

#include <optional>

#include "shell/webdriver/lone_surrogates.hpp"

namespace quorvane::webdriver {

namespace {

// The page-side script writes a success as this prefix, the value's JSON text and "}".
constexpr std::string_view kSuccessPrefix = R"({"ok":true,"value":)";

WdError not_a_reply() { return WdError{"javascript error", "the page answered something that is not a reply"}; }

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
