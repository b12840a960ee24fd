#include "shell/webdriver/service.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <thread>

#include "base/base64.hpp"
#include "shell/webdriver/atoms_script.hpp"

namespace quorvane::webdriver {

namespace {


std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto piece = path.substr(0, slash);
    if (!piece.empty()) segments.push_back(piece);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (segments.size() >= 2 && segments[0] == "wd" && segments[1] == "hub") {
    segments.erase(segments.begin(), segments.begin() + 2);
  }
  return segments;
}

std::string new_session_id() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> nibble(0, 15);
  std::string id;
  for (int i = 0; i < 32; ++i) id.push_back("0123456789abcdef"[nibble(device)]);
  return id;
}

std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Reply success(const Value& value) {
  std::string body = R"({"value":)";
  if (const auto* built = std::get_if<Json>(&value)) {
    body += json_text(*built);
  } else {
    body += std::get<JsonText>(value).text;
  }
  body += '}';
  return Reply{200, std::move(body)};
}

Reply failure(const WdError& error) { return Reply{http_status_for(error.error), json_text(error_body(error))}; }

WdResult<std::string> string_member(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) {
    return std::unexpected(WdError::invalid_argument(std::string("\"") + key + "\" must be a string"));
  }
  return it->get<std::string>();
}

bool is_absolute_url(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  // Spaces inside are the URL parser's to encode (a data: URL may hold them); control characters
  // and a leading or trailing space are not part of any URL.
  if (url.back() == ' ') return false;
  return std::none_of(url.begin(), url.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

// "scheme://host[:port]" of an absolute URL, in lower case; nothing for a URL without a host or
// with user information, or with a backslash in its authority (which some schemes read as a
// separator and others do not): either could make a foreign host look like ours.
std::optional<std::string> origin_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return std::nullopt;
  const auto rest = url.substr(colon + 3);
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find_first_of("@\\") != std::string_view::npos) return std::nullopt;
  std::string origin(url.substr(0, colon + 3));
  origin += authority;
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin;
}

bool same_origin(std::string_view url, std::string_view origin) {
  const auto a = origin_of(url);
  const auto b = origin_of(std::string(origin) + "/");
  return a && b && *a == *b;
}

// JSON nested deeper than any command needs is refused before it is parsed: writing it out again
// (for the page) would recurse once per level.
constexpr int kMaxNesting = 256;

bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

const char* const kStrategies[] = {"css selector", "link text", "partial link text", "tag name", "xpath"};

}  // namespace

WebDriverService::WebDriverService(std::shared_ptr<WebViewBridge> bridge, ServiceOptions options)
    : bridge_(std::move(bridge)), options_(std::move(options)), routes_(build_routes()) {}

bool WebDriverService::has_session() const {
  std::lock_guard lock(session_mutex_);
  return session_.has_value();
}

std::vector<WebDriverService::Route> WebDriverService::build_routes() {
  using S = WebDriverService;
  auto r = [](std::string_view method, std::string_view pattern, Handler handler, Needs needs = Needs::session) {
    return Route{method, split_path(pattern), handler, needs};
  };
  constexpr auto page = Needs::page;
  return {
      r("GET", "/status", &S::status, Needs::nothing),
      r("POST", "/session", &S::new_session, Needs::nothing),
      r("DELETE", "/session/:sid", &S::delete_session),
      r("GET", "/session/:sid/timeouts", &S::get_timeouts),
      r("POST", "/session/:sid/timeouts", &S::set_timeouts),
      r("POST", "/session/:sid/url", &S::navigate_to),
      r("GET", "/session/:sid/url", &S::get_current_url, page),
      r("POST", "/session/:sid/back", &S::back),
      r("POST", "/session/:sid/forward", &S::forward),
      r("POST", "/session/:sid/refresh", &S::refresh),
      r("GET", "/session/:sid/title", &S::get_title, page),
      r("GET", "/session/:sid/window", &S::get_window_handle),
      r("DELETE", "/session/:sid/window", &S::close_window),
      r("POST", "/session/:sid/window", &S::switch_to_window),
      r("GET", "/session/:sid/window/handles", &S::get_window_handles),
      r("POST", "/session/:sid/window/new", &S::new_window),
      r("POST", "/session/:sid/frame", &S::switch_to_frame),
      r("POST", "/session/:sid/frame/parent", &S::switch_to_parent_frame),
      r("GET", "/session/:sid/window/rect", &S::get_window_rect),
      r("POST", "/session/:sid/window/rect", &S::set_window_rect),
      r("POST", "/session/:sid/window/maximize", &S::change_window_state),
      r("POST", "/session/:sid/window/minimize", &S::change_window_state),
      r("POST", "/session/:sid/window/fullscreen", &S::change_window_state),
      r("POST", "/session/:sid/element", &S::find_element, page),
      r("POST", "/session/:sid/elements", &S::find_elements, page),
      r("POST", "/session/:sid/element/:eid/element", &S::find_element_from_element, page),
      r("POST", "/session/:sid/element/:eid/elements", &S::find_elements_from_element, page),
      r("GET", "/session/:sid/element/active", &S::get_active_element, page),
      r("GET", "/session/:sid/element/:eid/shadow", &S::get_shadow_root, page),
      r("GET", "/session/:sid/element/:eid/selected", &S::is_element_selected, page),
      r("GET", "/session/:sid/element/:eid/attribute/:name", &S::get_element_attribute, page),
      r("GET", "/session/:sid/element/:eid/property/:name", &S::get_element_property, page),
      r("GET", "/session/:sid/element/:eid/css/:name", &S::get_element_css_value, page),
      r("GET", "/session/:sid/element/:eid/text", &S::get_element_text, page),
      r("GET", "/session/:sid/element/:eid/name", &S::get_element_tag_name, page),
      r("GET", "/session/:sid/element/:eid/rect", &S::get_element_rect, page),
      r("GET", "/session/:sid/element/:eid/enabled", &S::is_element_enabled, page),
      r("GET", "/session/:sid/element/:eid/displayed", &S::is_element_displayed, page),
      r("GET", "/session/:sid/element/:eid/computedrole", &S::get_computed_role, page),
      r("GET", "/session/:sid/element/:eid/computedlabel", &S::get_computed_label, page),
      r("POST", "/session/:sid/element/:eid/click", &S::element_click, page),
      r("POST", "/session/:sid/element/:eid/clear", &S::element_clear, page),
      r("POST", "/session/:sid/element/:eid/value", &S::element_send_keys, page),
      r("GET", "/session/:sid/source", &S::get_page_source, page),
      r("POST", "/session/:sid/execute/sync", &S::execute_sync, page),
      r("POST", "/session/:sid/execute/async", &S::execute_async, page),
      r("GET", "/session/:sid/cookie", &S::get_all_cookies),
      r("GET", "/session/:sid/cookie/:name", &S::get_named_cookie),
      r("POST", "/session/:sid/cookie", &S::add_cookie),
      r("DELETE", "/session/:sid/cookie", &S::delete_cookies),
      r("DELETE", "/session/:sid/cookie/:name", &S::delete_cookies),
      r("POST", "/session/:sid/actions", &S::perform_actions, page),
      r("DELETE", "/session/:sid/actions", &S::release_actions, page),
      r("POST", "/session/:sid/alert/dismiss", &S::no_alert),
      r("POST", "/session/:sid/alert/accept", &S::no_alert),
      r("GET", "/session/:sid/alert/text", &S::no_alert),
      r("POST", "/session/:sid/alert/text", &S::no_alert),
      r("GET", "/session/:sid/screenshot", &S::take_screenshot, page),
      r("GET", "/session/:sid/element/:eid/screenshot", &S::take_element_screenshot, page),
      r("POST", "/session/:sid/print", &S::print_page),
  };
}

Reply WebDriverService::handle(std::string_view method, std::string_view path, std::string_view body) {
  try {
    const auto segments = split_path(path);
    const Route* found = nullptr;
    bool path_known = false;
    Call call;
    for (const auto& route : routes_) {
      if (route.segments.size() != segments.size()) continue;
      std::vector<std::string> params;
      bool same = true;
      for (std::size_t i = 0; i < segments.size() && same; ++i) {
        if (route.segments[i].starts_with(':')) {
          params.emplace_back(segments[i]);
        } else {
          same = route.segments[i] == segments[i];
        }
      }
      if (!same) continue;
      path_known = true;
      if (route.method == method) {
        found = &route;
        call.params = std::move(params);
        break;
      }
    }
    if (found == nullptr) {
      if (path_known) return failure({"unknown method", std::string(method) + " is not allowed on " + std::string(path)});
      return failure({"unknown command", std::string(method) + " " + std::string(path) + " is not a known command"});
    }

    if (method == "POST") {
      if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        call.body = Json::object();
      } else {
        if (nests_too_deep(body)) {
          return failure(WdError::invalid_argument("the request body is nested too deeply"));
        }
        call.body = Json::parse(body, nullptr, false);
        if (call.body.is_discarded() || !call.body.is_object()) {
          return failure(WdError::invalid_argument("the request body must be a JSON object"));
        }
      }
    }

    std::unique_lock<std::timed_mutex> turn(command_mutex_, std::defer_lock);
    if (found->handler != &WebDriverService::status) {
      if (!turn.try_lock_for(options_.queue_wait)) {
        return failure({"timeout", "the previous command is still running"});
      }
    }
    if (found->needs != Needs::nothing) {
      std::lock_guard lock(session_mutex_);
      if (!session_ || call.params.empty() || call.params[0] != session_->id) {
        return failure({"invalid session id", "no active session with this id"});
      }
    }
    if (found->needs == Needs::page) {
      if (auto settled = settle_page(); !settled) return failure(settled.error());
    }
    auto result = (this->*(found->handler))(call);
    if (!result) return failure(result.error());
    return success(std::move(*result));
  } catch (const std::exception& e) {
    return failure(WdError::unknown_error(e.what()));
  } catch (...) {
    return failure(WdError::unknown_error("unexpected failure"));
  }
}

std::chrono::milliseconds WebDriverService::capped(std::uint64_t millis) const {
  const auto limit = static_cast<std::uint64_t>(options_.longest_wait.count());
  return std::chrono::milliseconds(std::min(millis, limit));
}

std::chrono::milliseconds WebDriverService::script_wait() const {
  std::lock_guard lock(session_mutex_);
  return session_ && session_->timeouts.script ? capped(*session_->timeouts.script) : options_.longest_wait;
}

std::chrono::milliseconds WebDriverService::page_load_wait() const {
  std::lock_guard lock(session_mutex_);
  return session_ ? capped(session_->timeouts.page_load) : options_.longest_wait;
}

WdResult<void> WebDriverService::settle_page() {
  {
    std::lock_guard lock(session_mutex_);
    if (session_ && session_->page_load_strategy == "none") return {};
  }
  return bridge_->wait_for_navigation(page_load_wait(), options_.operation_timeout);
}

WdResult<JsonText> WebDriverService::atom(std::string_view op, Json args, std::chrono::milliseconds timeout,
                                          std::string timeout_error) {
  Json request{{"op", op}, {"args", std::move(args)}};
  // The page enforces the limit itself; the bridge waits a little longer so that the page's own,
  // more precise answer normally wins.
  request["timeout"] = timeout.count();
  auto text = bridge_->call_function(std::string(kWebDriverAtomsCall),
                                     request.dump(-1, ' ', false, Json::error_handler_t::replace),
                                     timeout + std::chrono::seconds(2),
                                     std::move(timeout_error));
  if (!text) return std::unexpected(text.error());
  return read_page_reply(*text);
}

WdResult<JsonText> WebDriverService::element_atom(std::string_view op, const std::string& element, Json extra) {
  extra["element"] = element;
  return atom(op, std::move(extra), options_.operation_timeout);
}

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
  return value;
}

WdResult<Value> WebDriverService::delete_session(Call&) {
  std::lock_guard lock(session_mutex_);
  session_.reset();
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

WdResult<Value> WebDriverService::navigate_to(Call& call) {
  auto url = string_member(call.body, "url");
  if (!url) return std::unexpected(url.error());
  if (!is_absolute_url(*url)) return std::unexpected(WdError::invalid_argument("\"url\" must be an absolute URL"));
  if (!options_.page_origin.empty() && !same_origin(*url, options_.page_origin)) {
    // The window shows the application's own page only; the view stays where it is.
    return std::unexpected(WdError::invalid_argument("only addresses of the application's page (" +
                                                     options_.page_origin + "/…) can be loaded, not " + *url));
  }
  std::uint64_t page_load = 0;
  {
    std::lock_guard lock(session_mutex_);
    page_load = session_->timeouts.page_load;
  }
  auto done = bridge_->navigate(*url, capped(page_load));
  if (!done) return std::unexpected(done.error());
  return Json(nullptr);
}

WdResult<Value> WebDriverService::get_current_url(Call&) {
  auto url = bridge_->current_url(options_.operation_timeout);
  if (!url) return std::unexpected(url.error());
  return Json(*url);
}

WdResult<Value> WebDriverService::back(Call&) {
  auto done = bridge_->go_back(options_.operation_timeout);
  if (!done) return std::unexpected(done.error());
  return Json(nullptr);
}

WdResult<Value> WebDriverService::forward(Call&) {
  auto done = bridge_->go_forward(options_.operation_timeout);
  if (!done) return std::unexpected(done.error());
  return Json(nullptr);
}

WdResult<Value> WebDriverService::refresh(Call&) {
  auto done = bridge_->reload(options_.operation_timeout);
  if (!done) return std::unexpected(done.error());
  return Json(nullptr);
}

WdResult<Value> WebDriverService::get_title(Call&) {
  auto title = bridge_->title(options_.operation_timeout);
  if (!title) return std::unexpected(title.error());
  return Json(*title);
}

WdResult<Value> WebDriverService::get_window_handle(Call&) { return Json(kWindowHandle); }

WdResult<Value> WebDriverService::close_window(Call&) {
  return std::unexpected(WdError::unsupported("the application's only window cannot be closed from here"));
}

WdResult<Value> WebDriverService::switch_to_window(Call& call) {
  auto handle = string_member(call.body, "handle");
  if (!handle) return std::unexpected(handle.error());
  if (*handle != kWindowHandle) return std::unexpected(WdError{"no such window", "no window " + *handle});
  return Json(nullptr);
}

WdResult<Value> WebDriverService::get_window_handles(Call&) { return Json::array({kWindowHandle}); }

WdResult<Value> WebDriverService::new_window(Call&) {
  return std::unexpected(WdError::unsupported("the application has one window"));
}

WdResult<Value> WebDriverService::switch_to_frame(Call& call) {
  auto id = call.body.find("id");
  if (id == call.body.end()) return std::unexpected(WdError::invalid_argument("\"id\" is missing"));
  if (id->is_null()) return Json(nullptr);
  if (id->is_number_unsigned() || id->is_object()) return std::unexpected(WdError{"no such frame", "the page has no frames"});
  return std::unexpected(WdError::invalid_argument("\"id\" must be null, a number or an element"));
}

WdResult<Value> WebDriverService::switch_to_parent_frame(Call&) { return Json(nullptr); }

WdResult<Value> WebDriverService::get_window_rect(Call&) {
  auto rect = bridge_->window_rect(options_.operation_timeout);
  if (!rect) return std::unexpected(rect.error());
  return Json{{"x", rect->x}, {"y", rect->y}, {"width", rect->width}, {"height", rect->height}};
}

WdResult<Value> WebDriverService::set_window_rect(Call&) {
  return std::unexpected(WdError::unsupported("the window's size and position are the user's"));
}

WdResult<Value> WebDriverService::change_window_state(Call&) {
  return std::unexpected(WdError::unsupported("the window's state is the user's"));
}

WdResult<Value> WebDriverService::find(Json root, const Json& body, bool multiple) {
  auto strategy = string_member(body, "using");
  if (!strategy) return std::unexpected(strategy.error());
  auto value = string_member(body, "value");
  if (!value) return std::unexpected(value.error());
  if (std::none_of(std::begin(kStrategies), std::end(kStrategies), [&](const char* s) { return *strategy == s; })) {
    return std::unexpected(WdError::invalid_argument("unknown location strategy " + *strategy));
  }
  std::uint64_t implicit = 0;
  {
    std::lock_guard lock(session_mutex_);
    implicit = session_->timeouts.implicit;
  }
  const auto deadline = std::chrono::steady_clock::now() + capped(implicit);
  Json args{{"using", *strategy}, {"value", *value}, {"root", std::move(root)}, {"multiple", multiple}};
  while (true) {
    auto found = atom("find", args, options_.operation_timeout);
    const bool missing = multiple ? (found && found->text == "[]") : (!found && found.error().error == "no such element");
    if (!missing || std::chrono::steady_clock::now() >= deadline) {
      if (!found) return std::unexpected(found.error());
      return std::move(*found);
    }
    std::this_thread::sleep_for(options_.poll_interval);
  }
}

WdResult<Value> WebDriverService::find_element(Call& call) { return find(nullptr, call.body, false); }
WdResult<Value> WebDriverService::find_elements(Call& call) { return find(nullptr, call.body, true); }
WdResult<Value> WebDriverService::find_element_from_element(Call& call) { return find(call.params[1], call.body, false); }
WdResult<Value> WebDriverService::find_elements_from_element(Call& call) { return find(call.params[1], call.body, true); }

WdResult<Value> WebDriverService::get_active_element(Call&) {
  return atom("activeElement", Json::object(), options_.operation_timeout);
}

WdResult<Value> WebDriverService::get_shadow_root(Call& call) { return element_atom("shadowRoot", call.params[1]); }
WdResult<Value> WebDriverService::is_element_selected(Call& call) { return element_atom("selected", call.params[1]); }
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

WdResult<Value> WebDriverService::element_send_keys(Call& call) {
  auto text = string_member(call.body, "text");
  if (!text) return std::unexpected(text.error());
  return element_atom("sendKeys", call.params[1], Json{{"text", *text}});
}

WdResult<Value> WebDriverService::get_page_source(Call&) {
  return atom("source", Json::object(), options_.operation_timeout);
}

WdResult<Value> WebDriverService::execute_sync(Call& call) { return execute(call, false); }
WdResult<Value> WebDriverService::execute_async(Call& call) { return execute(call, true); }

WdResult<Value> WebDriverService::execute(Call& call, bool async) {
  auto script = string_member(call.body, "script");
  if (!script) return std::unexpected(script.error());
  auto args = call.body.find("args");
  if (args == call.body.end() || !args->is_array()) {
    return std::unexpected(WdError::invalid_argument("\"args\" must be an array"));
  }
  return atom("execute", Json{{"script", *script}, {"args", *args}, {"async", async}}, script_wait(),
              "script timeout");
}

WdResult<Value> WebDriverService::get_all_cookies(Call&) { return Json::array(); }

WdResult<Value> WebDriverService::get_named_cookie(Call& call) {
  return std::unexpected(WdError{"no such cookie", "no cookie named " + call.params[1]});
}

WdResult<Value> WebDriverService::add_cookie(Call&) {
  return std::unexpected(WdError{"unable to set cookie", "the embedded page keeps no cookies"});
}

WdResult<Value> WebDriverService::delete_cookies(Call&) { return Json(nullptr); }

WdResult<Value> WebDriverService::perform_actions(Call& call) {
  auto actions = call.body.find("actions");
  if (actions == call.body.end() || !actions->is_array()) {
    return std::unexpected(WdError::invalid_argument("\"actions\" must be an array"));
  }
  return atom("performActions", Json{{"actions", *actions}}, options_.operation_timeout);
}

WdResult<Value> WebDriverService::release_actions(Call&) {
  return atom("releaseActions", Json::object(), options_.operation_timeout);
}

WdResult<Value> WebDriverService::no_alert(Call&) {
  return std::unexpected(WdError{"no such alert", "the page shows no user prompt"});
}

WdResult<Value> WebDriverService::take_screenshot(Call&) {
  auto png = bridge_->snapshot_png(std::nullopt, options_.operation_timeout);
  if (!png) return std::unexpected(png.error());
  return Json(base64_encode(*png));
}

WdResult<Value> WebDriverService::take_element_screenshot(Call& call) {
  auto rect_text = element_atom("viewRect", call.params[1], Json{{"scroll", true}});
  if (!rect_text) return std::unexpected(rect_text.error());
  const Json rect = Json::parse(rect_text->text, nullptr, false);
  auto number = [&rect](const char* key) {
    const auto it = rect.is_object() ? rect.find(key) : rect.end();
    return it != rect.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  ViewRect clip{number("x"), number("y"), number("width"), number("height")};
  if (clip.width < 1 || clip.height < 1) {
    return std::unexpected(WdError{"unable to capture screen", "the element has no visible area"});
  }
  auto png = bridge_->snapshot_png(clip, options_.operation_timeout);
  if (!png) return std::unexpected(png.error());
  return Json(base64_encode(*png));
}

WdResult<Value> WebDriverService::print_page(Call&) {
  return std::unexpected(WdError::unsupported("printing is not supported"));
}

}  // namespace quorvane::webdriver
