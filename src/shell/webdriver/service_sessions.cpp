// Commands: status, new and delete session, timeouts.
#include "shell/webdriver/service.hpp"

#include <random>

namespace quorvane::webdriver {

namespace {

std::string new_session_id() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> nibble(0, 15);
  std::string id;
  for (int i = 0; i < 32; ++i) id.push_back("0123456789abcdef"[nibble(device)]);
  return id;
}

}  // namespace

WdResult<Value> WebDriverService::status(Call&) {
  const bool busy = has_session();
  return Json{{"ready", !busy},
              {"message", busy ? "a session is already running" : "ready to create a session"}};
}

WdResult<Value> WebDriverService::new_session(Call& call) {
  {
    std::lock_guard lock(session_mutex_);
    if (session_) return std::unexpected(WdError{"session not created", "a session is already running"});
  }
  auto negotiated = negotiate_session(call.body, options_.browser_version);
  if (!negotiated) return std::unexpected(negotiated.error());
  // A client starts work the moment its session exists, so the session waits for the page: until
  // its first load is over, scripts would run on a blank document without the page's API.
  const auto wait = capped(negotiated->session.timeouts.page_load);
  if (auto loaded = bridge_->wait_for_first_load(wait, options_.operation_timeout); !loaded) {
    return std::unexpected(WdError{"session not created", loaded.error().message});
  }
  negotiated->session.id = new_session_id();
  Json value{{"sessionId", negotiated->session.id}, {"capabilities", negotiated->capabilities}};
  std::lock_guard lock(session_mutex_);
  session_ = std::move(negotiated->session);
  live_session_ = ++sessions_made_;
  return value;
}

WdResult<Value> WebDriverService::delete_session(Call&) {
  std::lock_guard lock(session_mutex_);
  session_.reset();
  live_session_ = 0;
  return Json(nullptr);
}

WdResult<Value> WebDriverService::get_timeouts(Call&) {
  std::lock_guard lock(session_mutex_);
  return session_->timeouts.to_json();
}

WdResult<Value> WebDriverService::set_timeouts(Call& call) {
  std::lock_guard lock(session_mutex_);
  if (auto applied = apply_timeouts(call.body, session_->timeouts); !applied) return std::unexpected(applied.error());
  return Json(nullptr);
}

}  // namespace quorvane::webdriver
