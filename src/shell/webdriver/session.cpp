/*
 * Validates and negotiates the capabilities of a New Session request and converts timeout objects
 * into the session's Timeouts. negotiate_session checks alwaysMatch and every firstMatch entry
 * with validate_capabilities, merges alwaysMatch into each entry in turn and keeps the first
 * merged set that matches accepts. From that set it reads the timeouts, page load strategy, prompt
 * behaviour and strict file flag, and builds the answer's capabilities from the resulting session
 * values. apply_timeouts serves both the validation, on a scratch copy, and the real session.
 */
#include "shell/webdriver/session.hpp"

#include <array>
#include <string_view>

namespace quorvane::webdriver {

namespace {

// 2^53 - 1, the largest integer a double holds exactly.
constexpr std::uint64_t kMaxSafeInteger = 9007199254740991ULL;

// A float counts only when it is whole and within 0 to 2^53 - 1: 1000.0 gives 1000, while 1000.5,
// -1.0 or 1e20 fall through to the invalid argument error, as do null, strings and booleans.
WdResult<std::uint64_t> timeout_value(const Json& value, std::string_view key) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= kMaxSafeInteger) {
    return value.get<std::uint64_t>();
  }
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (d >= 0 && d <= static_cast<double>(kMaxSafeInteger) && d == static_cast<double>(static_cast<std::uint64_t>(d))) {
      return static_cast<std::uint64_t>(d);
    }
  }
  return std::unexpected(WdError::invalid_argument(std::string(key) +
                                                   " must be an integer from 0 to 2^53 - 1"));
}

// Any key holding a colon, such as "vendor:option", is taken as an extension and passed through
// without checks.
bool is_extension(std::string_view key) { return key.find(':') != std::string_view::npos; }

// Checks only the type of each standard value and leaves whether it is supported to matches; a
// null value is skipped as if absent, and the first bad key ends the check, so the error names one
// key.
WdResult<void> validate_capabilities(const Json& caps) {
  if (!caps.is_object()) return std::unexpected(WdError::invalid_argument("capabilities must be an object"));
  for (const auto& [key, value] : caps.items()) {
    if (value.is_null()) continue;
    if (key == "browserName" || key == "browserVersion" || key == "platformName") {
      if (!value.is_string()) return std::unexpected(WdError::invalid_argument(key + " must be a string"));
    } else if (key == "acceptInsecureCerts" || key == "setWindowRect" ||
               key == "strictFileInteractability" || key == "webSocketUrl") {
      if (!value.is_boolean()) return std::unexpected(WdError::invalid_argument(key + " must be a boolean"));
    } else if (key == "pageLoadStrategy") {
      if (!value.is_string() || (value != "none" && value != "eager" && value != "normal")) {
        return std::unexpected(WdError::invalid_argument("pageLoadStrategy must be none, eager or normal"));
      }
    } else if (key == "proxy") {
      if (!value.is_object()) return std::unexpected(WdError::invalid_argument("proxy must be an object"));
    } else if (key == "timeouts") {
      if (!value.is_object()) return std::unexpected(WdError::invalid_argument("timeouts must be an object"));
      // A throwaway Timeouts catches a bad value before any session exists; negotiate_session
      // applies the merged timeouts again to the real session.
      Timeouts scratch;
      if (auto applied = apply_timeouts(value, scratch); !applied) return applied;
    } else if (key == "unhandledPromptBehavior") {
      if (!value.is_string() && !value.is_object()) {
        return std::unexpected(WdError::invalid_argument("unhandledPromptBehavior must be a string or an object"));
      }
    } else if (!is_extension(key)) {
      return std::unexpected(WdError::invalid_argument("unknown capability " + excerpt(key)));
    }
  }
  return {};
}

// The merged capabilities match when every standard value that names something this browser is
// not agrees with it.
bool matches(const Json& caps, std::string& why_not) {
  // A null value counts as absent, so {"browserName": null} still matches.
  if (auto it = caps.find("browserName"); it != caps.end() && !it->is_null() && *it != kBrowserName) {
    why_not = "browserName must be \"" + std::string(kBrowserName) + "\" or absent";
    return false;
  }
  if (auto it = caps.find("platformName"); it != caps.end() && !it->is_null() && *it != "linux") {
    why_not = "platformName must be \"linux\" or absent";
    return false;
  }
  // An empty proxy object asks for nothing and passes; a proxy with any key is refused.
  if (auto it = caps.find("proxy"); it != caps.end() && it->is_object() && !it->empty()) {
    why_not = "a proxy cannot be set";
    return false;
  }
  // Only true refuses; false, null or a missing key pass.
  if (auto it = caps.find("setWindowRect"); it != caps.end() && *it == true) {
    why_not = "the window rectangle cannot be set";
    return false;
  }
  return true;
}

}  // namespace

// An unset script timeout is written as JSON null, the same form apply_timeouts accepts to unset
// it.
Json Timeouts::to_json() const {
  return Json{{"script", script ? Json(*script) : Json(nullptr)},
              {"pageLoad", page_load},
              {"implicit", implicit}};
}

WdResult<void> apply_timeouts(const Json& object, Timeouts& timeouts) {
  if (!object.is_object()) return std::unexpected(WdError::invalid_argument("timeouts must be an object"));
  Timeouts next = timeouts;
  for (const auto& [key, value] : object.items()) {
    if (key == "script") {
      // Only the script timeout may be null; a null pageLoad or implicit goes to timeout_value and
      // is refused.
      if (value.is_null()) {
        next.script.reset();
        continue;
      }
      auto v = timeout_value(value, key);
      if (!v) return std::unexpected(v.error());
      next.script = *v;
    } else if (key == "pageLoad" || key == "implicit") {
      auto v = timeout_value(value, key);
      if (!v) return std::unexpected(v.error());
      (key == "pageLoad" ? next.page_load : next.implicit) = *v;
    } else {
      // Keys match exactly, so "page_load" or any other name is an error, not ignored.
      return std::unexpected(WdError::invalid_argument("unknown timeout " + excerpt(key)));
    }
  }
  timeouts = next;
  return {};
}

WdResult<NewSession> negotiate_session(const Json& body, const std::string& browser_version) {
  if (!body.is_object()) return std::unexpected(WdError::invalid_argument("the body must be an object"));
  Json always = Json::object();
  // With no firstMatch this single empty entry makes alwaysMatch alone the candidate; with no
  // capabilities at all the defaults are used.
  Json first = Json::array({Json::object()});
  if (auto caps = body.find("capabilities"); caps != body.end()) {
    if (!caps->is_object()) return std::unexpected(WdError::invalid_argument("capabilities must be an object"));
    // A null alwaysMatch or firstMatch is treated as absent.
    if (auto a = caps->find("alwaysMatch"); a != caps->end() && !a->is_null()) {
      if (auto valid = validate_capabilities(*a); !valid) return std::unexpected(valid.error());
      always = *a;
    }
    if (auto f = caps->find("firstMatch"); f != caps->end() && !f->is_null()) {
      if (!f->is_array() || f->empty()) {
        return std::unexpected(WdError::invalid_argument("firstMatch must be a non-empty array"));
      }
      for (const auto& entry : *f) {
        if (auto valid = validate_capabilities(entry); !valid) return std::unexpected(valid.error());
        for (const auto& [key, value] : entry.items()) {
          // A key in both lists is refused even when the two values agree.
          if (always.contains(key)) {
            return std::unexpected(WdError::invalid_argument("capability " + excerpt(key) +
                                                             " is in both alwaysMatch and firstMatch"));
          }
        }
      }
      first = *f;
    }
  }

  // why_not keeps the reason of the last entry that failed: firstMatch
  // [{"browserName":"x"},{"platformName":"y"}] reports the platform.
  std::string why_not = "no capabilities";
  for (const auto& entry : first) {
    Json merged = always;
    // Entries share no key with alwaysMatch, as checked above, so this only adds keys.
    for (const auto& [key, value] : entry.items()) merged[key] = value;
    if (!matches(merged, why_not)) continue;

    NewSession result;
    // Only the given keys change the defaults: {"implicit": 500} keeps script 30000 and pageLoad
    // 300000.
    if (auto t = merged.find("timeouts"); t != merged.end() && t->is_object()) {
      if (auto applied = apply_timeouts(*t, result.session.timeouts); !applied) {
        return std::unexpected(applied.error());
      }
    }
    if (auto p = merged.find("pageLoadStrategy"); p != merged.end() && p->is_string()) {
      result.session.page_load_strategy = p->get<std::string>();
    }
    // Only the string form is taken; an object passes validation but leaves the default behaviour.
    if (auto u = merged.find("unhandledPromptBehavior"); u != merged.end() && u->is_string()) {
      result.session.unhandled_prompt_behavior = u->get<std::string>();
    }
    if (auto s = merged.find("strictFileInteractability"); s != merged.end() && s->is_boolean()) {
      result.session.strict_file_interactability = s->get<bool>();
    }
    // Fixed values stand for what this browser cannot change, so a request for acceptInsecureCerts
    // true is still answered with false.
    result.capabilities = Json{
        {"browserName", kBrowserName},
        {"browserVersion", browser_version},
        {"platformName", "linux"},
        {"acceptInsecureCerts", false},
        {"pageLoadStrategy", result.session.page_load_strategy},
        {"proxy", Json::object()},
        {"setWindowRect", false},
        {"strictFileInteractability", result.session.strict_file_interactability},
        {"timeouts", result.session.timeouts.to_json()},
        {"unhandledPromptBehavior", result.session.unhandled_prompt_behavior},
        {"webSocketUrl", false},
    };
    return result;
  }
  return std::unexpected(WdError{"session not created", why_not});
}

}  // namespace quorvane::webdriver
