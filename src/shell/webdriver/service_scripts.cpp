// Commands that run page code: the page source, scripts and input actions.
#include "shell/webdriver/service.hpp"

#include "shell/webdriver/service_arguments.hpp"

namespace quorvane::webdriver {

// The "source" atom gets an empty argument object and the server's operation time-out, not any of
// the session's time-outs.
WdResult<Value> WebDriverService::get_page_source(Call&) {
  return atom("source", Json::object(), options_.operation_timeout);
}

WdResult<Value> WebDriverService::execute_sync(Call& call) { return execute(call, false); }
WdResult<Value> WebDriverService::execute_async(Call& call) { return execute(call, true); }

// Both forms send the script text, the args array as given and the async flag to the one "execute"
// atom, waiting script_wait() and passing "script timeout" along with it.
WdResult<Value> WebDriverService::execute(Call& call, bool async) {
  auto script = string_member(call.body, "script");
  if (!script) return std::unexpected(script.error());
  auto args = call.body.find("args");
  // A missing "args" is refused rather than taken as an empty list, as is null, an object or any
  // other non-array value.
  if (args == call.body.end() || !args->is_array()) {
    return std::unexpected(WdError::invalid_argument("\"args\" must be an array"));
  }
  return atom("execute", Json{{"script", *script}, {"args", *args}, {"async", async}}, script_wait(),
              "script timeout");
}

WdResult<Value> WebDriverService::perform_actions(Call& call) {
  auto actions = call.body.find("actions");
  // Only the outer shape is checked here; the action sequences go to the "performActions" atom
  // untouched.
  if (actions == call.body.end() || !actions->is_array()) {
    return std::unexpected(WdError::invalid_argument("\"actions\" must be an array"));
  }
  return atom("performActions", Json{{"actions", *actions}}, options_.operation_timeout);
}

WdResult<Value> WebDriverService::release_actions(Call&) {
  return atom("releaseActions", Json::object(), options_.operation_timeout);
}

}  // namespace quorvane::webdriver
