#include "shell/webdriver/page_reply.hpp"

namespace quorvane::webdriver {

namespace {

// The page-side script writes a success as this prefix, the value's JSON text and "}".
constexpr std::string_view kSuccessPrefix = R"({"ok":true,"value":)";

WdError not_a_reply() { return WdError{"javascript error", "the page answered something that is not a reply"}; }

}  // namespace

WdResult<JsonText> read_page_reply(std::string_view reply) {
  if (reply.starts_with(kSuccessPrefix) && reply.ends_with('}')) {
    const auto value = reply.substr(kSuccessPrefix.size(), reply.size() - kSuccessPrefix.size() - 1);
    if (!Json::accept(value)) return std::unexpected(not_a_reply());
    return JsonText{std::string(value)};
  }
  const Json parsed = Json::parse(reply, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || parsed.value("ok", true)) return std::unexpected(not_a_reply());
  const auto error = parsed.find("error");
  const auto message = parsed.find("message");
  return std::unexpected(WdError{error != parsed.end() && error->is_string() ? error->get<std::string>() : "javascript error",
                                 message != parsed.end() && message->is_string() ? message->get<std::string>() : ""});
}

}  // namespace quorvane::webdriver
