// The route table, the dispatch of a request to its command, and the calls into the page that every
// command group shares; the commands themselves are in the service_*.cpp files by group.
#include "shell/webdriver/service.hpp"

#include <algorithm>

#include "base/json_nesting.hpp"
#include "shell/webdriver/atoms_script.hpp"
#include "shell/webdriver/lone_surrogates.hpp"

namespace quorvane::webdriver {

namespace {

// Splits on '/' and drops empty pieces, so "//session//" and "/session" both give ["session"]. A
// leading "wd/hub" pair is removed, so "/wd/hub/status" routes like "/status". Example:
// "/session/ab/url" gives ["session","ab","url"]. The views point into `path`, which must outlive
// the result.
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

// Writes compact JSON (indent -1). Invalid UTF-8 inside strings is replaced instead of making the
// dump throw.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Wraps the value as {"value":...} with status 200. A JsonText is spliced in verbatim without
// being re-parsed, so it must already be valid JSON text.
Reply success(const Value& value) {
  std::string body = R"({"value":)";
  if (const auto* built = std::get_if<Json>(&value)) {
    body += json_text(*built);
  } else {
    body += std::get<JsonText>(value).text;
  }
  body += '}';
  return Reply{200, std::move(body), {}};
}

// The HTTP status comes from the error's kind and the body from error_body, with no Allow value.
Reply failure(const WdError& error) { return Reply{http_status_for(error.error), json_text(error_body(error)), {}}; }

// JSON nested deeper than any command needs is refused before it is parsed: writing it out again
// (for the page) would recurse once per level.
constexpr int kMaxNesting = 256;

}  // namespace

// The route table is built once per service and is only read after that.
WebDriverService::WebDriverService(std::shared_ptr<WebViewBridge> bridge, ServiceOptions options)
    : bridge_(std::move(bridge)), options_(std::move(options)), routes_(build_routes()) {}

bool WebDriverService::has_session() const {
  std::lock_guard lock(session_mutex_);
  return session_.has_value();
}

// Routes are tried in table order; the first whose segments and method both match wins. Segments
// starting with ':' match any segment and are captured in order. Every route that needs a session
// starts with "/session/:sid", so the session id is always the first captured parameter.
std::vector<WebDriverService::Route> WebDriverService::build_routes() {
  using S = WebDriverService;
  // The patterns are string literals, so the views in Route stay valid for the program's life.
  // Routes default to needing a live session.
  auto r = [](std::string_view method, std::string_view pattern, Handler handler, Needs needs = Needs::session) {
    return Route{method, split_path(pattern), handler, needs};
  };
  // Page routes also wait for any navigation under way to settle before their handler runs.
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

// Answers one request in this order: match the route, read a POST body, check the session, wait
// for the command lock, check the session again, settle the page, then run the handler. Every
// exception, from parsing or from a handler, becomes an "unknown error" reply, so none reaches the
// server.
Reply WebDriverService::handle(std::string_view method, std::string_view path, std::string_view body) {
  try {
    const auto segments = split_path(path);
    // HEAD is answered as GET would be; the server leaves the body out.
    const std::string_view routed = method == "HEAD" ? std::string_view("GET") : method;
    const Route* found = nullptr;
    // `allowed` collects the method of each route whose path matched. It is complete only when no
    // route matched the method, which is the only case that reads it.
    std::vector<std::string_view> allowed;
    Call call;
    for (const auto& route : routes_) {
      // Lengths must be equal, and split_path drops empty pieces, so a ':' segment never captures
      // an empty string. Example: "/session/7/element/e1/attribute/href" gives params
      // ["7","e1","href"].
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
      allowed.push_back(route.method);
      if (route.method == routed) {
        found = &route;
        call.params = std::move(params);
        break;
      }
    }
    if (found == nullptr) {
      // A path that some route takes but with another method gets "unknown method" plus an Allow
      // value; any other path gets "unknown command".
      if (!allowed.empty()) return method_not_allowed(method, path, allowed);
      return failure({"unknown command", excerpt(method) + " " + excerpt(path) + " is not a known command"});
    }

    // Only POST bodies are read; other methods leave call.body as a null Json. An empty or
    // whitespace-only POST body counts as {}.
    if (method == "POST") {
      if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        call.body = Json::object();
      } else {
        // The depth check runs on the raw text before Json::parse, so parsing never builds a value
        // deeper than kMaxNesting.
        if (json_nests_deeper_than(body, kMaxNesting)) {
          return failure(WdError::invalid_argument("the request body is nested too deeply"));
        }
        // The parse is called with exceptions off, so bad JSON gives a discarded value rather than
        // a throw.
        call.body = Json::parse(body, nullptr, false);
        // A string may hold a lone surrogate escape, as some clients' JSON writers put it; the
        // value gets U+FFFD in its place.
        if (call.body.is_discarded()) call.body = Json::parse(with_lone_surrogates_replaced(body), nullptr, false);
        // Valid JSON that is not an object, such as [] or "x", is refused like unparsable text.
        if (call.body.is_discarded() || !call.body.is_object()) {
          return failure(WdError::invalid_argument("the request body must be a JSON object"));
        }
      }
    }

    const auto no_session = [] { return failure({"invalid session id", "no active session with this id"}); };
    // A request naming no live session, or asking for a second one, is answered before it waits
    // for the command before it: it never holds up the session's own commands.
    if (found->needs != Needs::nothing && !names_live_session(call)) return no_session();
    // A second New Session is refused before it queues, so it never waits behind a running
    // command.
    if (found->handler == &WebDriverService::new_session && has_session()) {
      return failure({"session not created", "a session is already running"});
    }
    // Status never takes the lock, so it answers while another command runs. Every other command
    // waits up to queue_wait and then fails with "timeout".
    std::unique_lock<std::timed_mutex> turn(command_mutex_, std::defer_lock);
    if (found->handler != &WebDriverService::status) {
      if (!turn.try_lock_for(options_.queue_wait)) {
        return failure({"timeout", "the previous command is still running"});
      }
    }
    // The session may have ended while the request waited.
    if (found->needs != Needs::nothing && !names_live_session(call)) return no_session();
    // Only page routes wait here; the wait follows the session's page-load strategy.
    if (found->needs == Needs::page) {
      if (auto settled = settle_page(); !settled) return failure(settled.error());
    }
    // Calls the matched member function on this service, with the captured parameters and the
    // parsed body.
    auto result = (this->*(found->handler))(call);
    if (!result) return failure(result.error());
    return success(std::move(*result));
  } catch (const std::exception& e) {
    return failure(WdError::unknown_error(e.what()));
  } catch (...) {
    return failure(WdError::unknown_error("unexpected failure"));
  }
}

// Builds the Allow value from the methods the path accepts.
Reply WebDriverService::method_not_allowed(std::string_view method, std::string_view path,
                                           const std::vector<std::string_view>& allowed) const {
  // In one fixed order, HEAD wherever GET is (RFC 9110 section 9.3.2).
  std::string allow;
  // Example: the GET and POST routes of ".../alert/text" give "GET, HEAD, POST". HEAD is listed
  // because GET is present, since HEAD is routed as GET.
  for (const std::string_view name : {"GET", "HEAD", "POST", "DELETE"}) {
    const std::string_view routed = name == "HEAD" ? std::string_view("GET") : name;
    if (std::find(allowed.begin(), allowed.end(), routed) == allowed.end()) continue;
    if (!allow.empty()) allow += ", ";
    allow += name;
  }
  auto reply = failure({"unknown method", excerpt(method) + " is not allowed on " + excerpt(path)});
  reply.allow = std::move(allow);
  return reply;
}

// Compares the first captured segment with the session's id under the session lock. With no
// session, or no parameters, the result is false.
bool WebDriverService::names_live_session(const Call& call) const {
  std::lock_guard lock(session_mutex_);
  return session_ && !call.params.empty() && call.params[0] == session_->id;
}

// Only looks at the first two path segments, without routing. Any "/session/<live id>/..." path,
// known or not, gets the live number; a bare "/session" gets 0.
std::uint64_t WebDriverService::session_named_by(std::string_view path) const {
  const auto segments = split_path(path);
  if (segments.size() < 2 || segments[0] != "session") return 0;
  std::lock_guard lock(session_mutex_);
  return session_ && segments[1] == session_->id ? sessions_made_ : 0;
}

// Example: with longest_wait at 600000 ms, a session timeout of 1000000 becomes 600000 ms, and
// 5000 stays 5000 ms.
std::chrono::milliseconds WebDriverService::capped(std::uint64_t millis) const {
  const auto limit = static_cast<std::uint64_t>(options_.longest_wait.count());
  return std::chrono::milliseconds(std::min(millis, limit));
}

// A session whose script timeout is null, or no session at all, gets longest_wait. Otherwise the
// session's value is capped.
std::chrono::milliseconds WebDriverService::script_wait() const {
  std::lock_guard lock(session_mutex_);
  return session_ && session_->timeouts.script ? capped(*session_->timeouts.script) : options_.longest_wait;
}

// With no session it waits longest_wait. Otherwise the session's page-load timeout is capped.
std::chrono::milliseconds WebDriverService::page_load_wait() const {
  std::lock_guard lock(session_mutex_);
  return session_ ? capped(session_->timeouts.page_load) : options_.longest_wait;
}

// The lock is released before page_load_wait runs because that call takes session_mutex_ again,
// and std::mutex is not recursive. The "none" strategy returns at once without waiting.
WdResult<void> WebDriverService::settle_page() {
  {
    std::lock_guard lock(session_mutex_);
    if (session_ && session_->page_load_strategy == "none") return {};
  }
  return bridge_->wait_for_navigation(page_load_wait(), options_.operation_timeout);
}

// Sends the page {"op":op,"args":args,"timeout":ms} through the bridge's atoms call.
// read_page_reply then turns the page's answer into JSON text or into a WebDriver error.
// `timeout_error` names the error used when the bridge's own limit runs out.
WdResult<JsonText> WebDriverService::atom(std::string_view op, Json args, std::chrono::milliseconds timeout,
                                          std::string timeout_error) {
  Json request{{"op", op}, {"args", std::move(args)}};
  // The page enforces the limit itself; the bridge waits a little longer so that the page's own,
  // more precise answer normally wins.
  request["timeout"] = timeout.count();
  auto text = bridge_->call_function(std::string(kWebDriverAtomsCall),
                                     request.dump(-1, ' ', false, Json::error_handler_t::replace),
                                     timeout + WebViewBridge::kOwnLimitMargin,
                                     std::move(timeout_error));
  if (!text) return std::unexpected(text.error());
  return read_page_reply(*text);
}

// Adds the element id under "element" to the extra arguments and runs the atom with
// operation_timeout.
WdResult<JsonText> WebDriverService::element_atom(std::string_view op, const std::string& element, Json extra) {
  extra["element"] = element;
  return atom(op, std::move(extra), options_.operation_timeout);
}

}  // namespace quorvane::webdriver
