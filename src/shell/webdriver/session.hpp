#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/webdriver/errors.hpp"

namespace quorvane::webdriver {

inline constexpr const char* kBrowserName = "quorvane";
inline constexpr const char* kWindowHandle = "main";

// Session timeouts in milliseconds; a script timeout of nothing means "no limit" (still bounded by
// the server's own ceiling).
struct Timeouts {
  std::optional<std::uint64_t> script = 30'000;
  std::uint64_t page_load = 300'000;
  std::uint64_t implicit = 0;

  Json to_json() const;
};

// Applies a timeouts object ({"script", "pageLoad", "implicit"}) onto `timeouts`; every key is
// checked before anything changes.
WdResult<void> apply_timeouts(const Json& object, Timeouts& timeouts);

struct Session {
  std::string id;
  Timeouts timeouts;
  std::string page_load_strategy = "normal";
  std::string unhandled_prompt_behavior = "dismiss and notify";
  bool strict_file_interactability = false;
};

// Processes the body of "New Session": validates and merges "alwaysMatch" with each "firstMatch"
// entry, picks the first that this browser matches, and gives the new session (without its id)
// together with the capabilities to answer with.
struct NewSession {
  Session session;
  Json capabilities;
};
WdResult<NewSession> negotiate_session(const Json& body, const std::string& browser_version);

}  // namespace quorvane::webdriver
