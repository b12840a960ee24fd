#include "shell/webdriver/errors.hpp"

#include <array>
#include <utility>

namespace quorvane::webdriver {

int http_status_for(std::string_view error) {
  static constexpr std::array<std::pair<std::string_view, int>, 28> kStatus{{
      {"element click intercepted", 400},
      {"element not interactable", 400},
      {"insecure certificate", 400},
      {"invalid argument", 400},
      {"invalid cookie domain", 400},
      {"invalid element state", 400},
      {"invalid selector", 400},
      {"invalid session id", 404},
      {"javascript error", 500},
      {"move target out of bounds", 500},
      {"no such alert", 404},
      {"no such cookie", 404},
      {"no such element", 404},
      {"no such frame", 404},
      {"no such window", 404},
      {"no such shadow root", 404},
      {"script timeout", 500},
      {"session not created", 500},
      {"stale element reference", 404},
      {"detached shadow root", 404},
      {"timeout", 500},
      {"unable to set cookie", 500},
      {"unable to capture screen", 500},
      {"unexpected alert open", 500},
      {"unknown command", 404},
      {"unknown error", 500},
      {"unknown method", 405},
      {"unsupported operation", 500},
  }};
  for (const auto& [name, status] : kStatus) {
    if (name == error) return status;
  }
  return 500;
}

Json error_body(const WdError& error) {
  return Json{{"value", Json{{"error", error.error}, {"message", error.message}, {"stacktrace", ""}}}};
}

std::string excerpt(std::string_view input) {
  // Enough for any path or name a WebDriver client sends; a byte that is no UTF-8 goes out as
  // U+FFFD, three bytes, so even such input stays a few hundred bytes.
  constexpr std::size_t kLongest = 120;
  if (input.size() <= kLongest) return std::string(input);
  std::size_t cut = kLongest;
  // Never in the middle of a UTF-8 sequence: its continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(input[cut]) & 0xC0) == 0x80) --cut;
  return std::string(input.substr(0, cut)) + "…";
}

}  // namespace quorvane::webdriver
