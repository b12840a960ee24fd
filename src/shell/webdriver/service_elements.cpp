// Commands: finding elements, reading their state, clicking and typing into them.
#include "shell/webdriver/service.hpp"

#include <algorithm>
#include <thread>

#include "shell/webdriver/service_arguments.hpp"

namespace quorvane::webdriver {

namespace {

// The accepted "using" values. Any other value is refused before any call to the page.
const char* const kStrategies[] = {"css selector", "link text", "partial link text", "tag name", "xpath"};

}  // namespace

// Validates "using" and "value", then calls the page's "find" atom repeatedly until it finds
// something or the implicit-wait deadline passes. It dereferences session_ without a check, so it
// relies on handle having confirmed a live session.
WdResult<Value> WebDriverService::find(Json root, const Json& body, bool multiple) {
  auto strategy = string_member(body, "using");
  if (!strategy) return std::unexpected(strategy.error());
  auto value = string_member(body, "value");
  if (!value) return std::unexpected(value.error());
  if (std::none_of(std::begin(kStrategies), std::end(kStrategies), [&](const char* s) { return *strategy == s; })) {
    return std::unexpected(WdError::invalid_argument("unknown location strategy " + excerpt(*strategy)));
  }
  std::uint64_t implicit = 0;
  {
    std::lock_guard lock(session_mutex_);
    implicit = session_->timeouts.implicit;
  }
  // An implicit timeout of 0 gives one attempt only. Example: 300 ms with a 50 ms poll_interval
  // gives about seven attempts.
  const auto deadline = std::chrono::steady_clock::now() + capped(implicit);
  Json args{{"using", *strategy}, {"value", *value}, {"root", std::move(root)}, {"multiple", multiple}};
  while (true) {
    auto found = atom("find", args, options_.operation_timeout);
    // "Missing" means an exact "[]" reply for multiple elements, or a "no such element" error for
    // a single one. Any other error ends the loop at once.
    const bool missing = multiple ? (found && found->text == "[]") : (!found && found.error().error == "no such element");
    // The last attempt's result is returned as it is. When the deadline passes, a multiple search
    // therefore answers [] rather than an error.
    if (!missing || std::chrono::steady_clock::now() >= deadline) {
      if (!found) return std::unexpected(found.error());
      return std::move(*found);
    }
    std::this_thread::sleep_for(options_.poll_interval);
  }
}

// A null root searches without a start element. The from-element variants pass the :eid segment as
// the root.
WdResult<Value> WebDriverService::find_element(Call& call) { return find(nullptr, call.body, false); }
WdResult<Value> WebDriverService::find_elements(Call& call) { return find(nullptr, call.body, true); }
WdResult<Value> WebDriverService::find_element_from_element(Call& call) { return find(call.params[1], call.body, false); }
WdResult<Value> WebDriverService::find_elements_from_element(Call& call) { return find(call.params[1], call.body, true); }

WdResult<Value> WebDriverService::get_active_element(Call&) {
  return atom("activeElement", Json::object(), options_.operation_timeout);
}

WdResult<Value> WebDriverService::get_shadow_root(Call& call) { return element_atom("shadowRoot", call.params[1]); }
WdResult<Value> WebDriverService::is_element_selected(Call& call) { return element_atom("selected", call.params[1]); }
// The parameter at index 2 is the :name segment of the path.
WdResult<Value> WebDriverService::get_element_attribute(Call& call) {
  return element_atom("attribute", call.params[1], Json{{"name", call.params[2]}});
}
WdResult<Value> WebDriverService::get_element_property(Call& call) {
  return element_atom("property", call.params[1], Json{{"name", call.params[2]}});
}
WdResult<Value> WebDriverService::get_element_css_value(Call& call) {
  return element_atom("css", call.params[1], Json{{"name", call.params[2]}});
}
WdResult<Value> WebDriverService::get_element_text(Call& call) { return element_atom("text", call.params[1]); }
WdResult<Value> WebDriverService::get_element_tag_name(Call& call) { return element_atom("tagName", call.params[1]); }
WdResult<Value> WebDriverService::get_element_rect(Call& call) { return element_atom("rect", call.params[1]); }
WdResult<Value> WebDriverService::is_element_enabled(Call& call) { return element_atom("enabled", call.params[1]); }
WdResult<Value> WebDriverService::is_element_displayed(Call& call) { return element_atom("displayed", call.params[1]); }
WdResult<Value> WebDriverService::get_computed_role(Call& call) { return element_atom("role", call.params[1]); }
WdResult<Value> WebDriverService::get_computed_label(Call& call) { return element_atom("label", call.params[1]); }
WdResult<Value> WebDriverService::element_click(Call& call) { return element_atom("click", call.params[1]); }
WdResult<Value> WebDriverService::element_clear(Call& call) { return element_atom("clear", call.params[1]); }

// "text" must be a string; it is passed to the page unchanged.
WdResult<Value> WebDriverService::element_send_keys(Call& call) {
  auto text = string_member(call.body, "text");
  if (!text) return std::unexpected(text.error());
  return element_atom("sendKeys", call.params[1], Json{{"text", *text}});
}

}  // namespace quorvane::webdriver
