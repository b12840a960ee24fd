#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "shell/webdriver/http_server.hpp"
#include "shell/webdriver/service.hpp"
#include "webdriver_test_support.hpp"

namespace quorvane::webdriver {
namespace {

using nlohmann::json;
using testing::MainLoop;
using testing::ScriptedHost;
using namespace std::chrono_literals;

std::string ok_reply(const json& value) { return json{{"ok", true}, {"value", value}}.dump(); }
std::string error_reply(const std::string& code, const std::string& message) {
  return json{{"ok", false}, {"error", code}, {"message", message}}.dump();
}

class WebDriverServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(ServiceOptions options) {
    server.reset();
    host = std::make_shared<ScriptedHost>(loop);
    auto bridge = std::make_shared<WebViewBridge>(host, loop.poster());
    service = std::make_shared<WebDriverService>(bridge, options);
    server = std::make_unique<WebDriverHttpServer>(service);
    auto bound = server->start(0);
    ASSERT_TRUE(bound.has_value()) << bound.error().message;
    port = *bound;
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(30, 0);
  }

  struct Answer {
    int status = 0;
    json body;
  };

  static Answer answer_of(const httplib::Result& result) {
    if (!result) return {0, nullptr};
    return {result->status, json::parse(result->body, nullptr, false)};
  }
  Answer get(const std::string& path) { return answer_of(client->Get(path.c_str())); }
  Answer post(const std::string& path, const std::string& body) {
    return answer_of(client->Post(path.c_str(), body, "application/json"));
  }
  Answer post(const std::string& path, const json& body) { return post(path, body.dump()); }
  Answer del(const std::string& path) { return answer_of(client->Delete(path.c_str())); }

  std::string open_session() {
    auto created = post("/session", json{{"capabilities", {{"alwaysMatch", {{"browserName", "quorvane"}}}}}});
    EXPECT_EQ(created.status, 200) << created.body.dump();
    return created.body["value"]["sessionId"].get<std::string>();
  }

  static std::string error_of(const Answer& a) {
    return a.body.is_object() && a.body["value"].is_object() ? a.body["value"].value("error", "") : "";
  }

  MainLoop loop;
  std::shared_ptr<ScriptedHost> host;
  std::shared_ptr<WebDriverService> service;
  std::unique_ptr<WebDriverHttpServer> server;
  std::unique_ptr<httplib::Client> client;
  std::uint16_t port = 0;
};

TEST_F(WebDriverServerTest, OneSessionAtATimeWithStatusShowingReadiness) {
  auto ready = get("/status");
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(ready.body["value"]["ready"], true);

  const auto id = open_session();
  EXPECT_EQ(get("/status").body["value"]["ready"], false);

  auto second = post("/session", json{{"capabilities", json::object()}});
  EXPECT_EQ(second.status, 500);
  EXPECT_EQ(error_of(second), "session not created");

  EXPECT_EQ(get("/session/" + id + "/window").body["value"], "main");
  EXPECT_EQ(get("/session/" + id + "/window/handles").body["value"], json::array({"main"}));

  EXPECT_EQ(del("/session/" + id).status, 200);
  auto gone = get("/session/" + id + "/title");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(error_of(gone), "invalid session id");
  EXPECT_EQ(get("/status").body["value"]["ready"], true);
  open_session();
}

TEST_F(WebDriverServerTest, NegotiatesCapabilities) {
  struct Case {
    json body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {json::object(), 200, ""},
      {json{{"capabilities", {{"firstMatch", {{{"browserName", "chrome"}}, {{"browserName", "quorvane"}}}}}}}, 200, ""},
      {json{{"capabilities", {{"alwaysMatch", {{"browserName", "firefox"}}}}}}, 500, "session not created"},
      {json{{"capabilities", {{"alwaysMatch", {{"platformName", "windows"}}}}}}, 500, "session not created"},
      {json{{"capabilities", {{"alwaysMatch", {{"browserName", 5}}}}}}, 400, "invalid argument"},
      {json{{"capabilities", {{"alwaysMatch", {{"speed", "fast"}}}}}}, 400, "invalid argument"},
      {json{{"capabilities", {{"alwaysMatch", {{"vendor:anything", {1, 2}}}}}}}, 200, ""},
      {json{{"capabilities", {{"firstMatch", json::array()}}}}, 400, "invalid argument"},
      {json{{"capabilities", {{"alwaysMatch", {{"browserName", "quorvane"}}}, {"firstMatch", {{{"browserName", "quorvane"}}}}}}}, 400, "invalid argument"},
      {json{{"capabilities", {{"alwaysMatch", {{"timeouts", {{"script", -1}}}}}}}}, 400, "invalid argument"},
      {json{{"capabilities", "all"}}, 400, "invalid argument"},
  };
  for (const auto& c : cases) {
    auto created = post("/session", c.body);
    EXPECT_EQ(created.status, c.status) << c.body.dump() << " -> " << created.body.dump();
    EXPECT_EQ(error_of(created), c.error) << c.body.dump();
    if (created.status == 200) {
      const auto caps = created.body["value"]["capabilities"];
      EXPECT_EQ(caps["browserName"], "quorvane");
      EXPECT_EQ(caps["timeouts"], (json{{"script", 30000}, {"pageLoad", 300000}, {"implicit", 0}}));
      del("/session/" + created.body["value"]["sessionId"].get<std::string>());
    }
  }
}

TEST_F(WebDriverServerTest, MalformedRequestsGetInvalidArgumentOrUnknownCommand) {
  const auto id = open_session();
  const auto base = "/session/" + id;
  struct Case {
    std::string method, path, body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"POST", base + "/url", "{not json", 400, "invalid argument"},
      {"POST", base + "/url", "[1,2]", 400, "invalid argument"},
      {"POST", base + "/url", R"({"url": 5})", 400, "invalid argument"},
      {"POST", base + "/url", R"({"url": "no scheme here"})", 400, "invalid argument"},
      {"POST", base + "/element", R"({"using": "id", "value": "x"})", 400, "invalid argument"},
      {"POST", base + "/element", R"({"using": "css selector"})", 400, "invalid argument"},
      {"POST", base + "/execute/sync", R"({"script": "return 1"})", 400, "invalid argument"},
      {"POST", base + "/execute/sync", R"({"script": 1, "args": []})", 400, "invalid argument"},
      {"POST", base + "/timeouts", R"({"implicit": -5})", 400, "invalid argument"},
      {"POST", base + "/timeouts", R"({"implicit": 1.5})", 400, "invalid argument"},
      {"POST", base + "/timeouts", R"({"later": 5})", 400, "invalid argument"},
      {"POST", base + "/element/abc/value", R"({"text": ["a"]})", 400, "invalid argument"},
      {"POST", base + "/window", R"({"handle": "other"})", 404, "no such window"},
      {"GET", base + "/no/such/thing", "", 404, "unknown command"},
      {"GET", "/", "", 404, "unknown command"},
      {"DELETE", base + "/url", "", 405, "unknown method"},
      {"GET", base + "/alert/text", "", 404, "no such alert"},
      {"POST", base + "/execute/sync", R"({"script": "", "args": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
       400, "invalid argument"},
  };
  for (const auto& c : cases) {
    httplib::Result result = c.method == "GET"    ? client->Get(c.path.c_str())
                             : c.method == "POST" ? client->Post(c.path.c_str(), c.body, "application/json")
                                                  : client->Delete(c.path.c_str());
    auto a = answer_of(result);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << c.body << " -> " << a.body.dump();
    EXPECT_EQ(error_of(a), c.error) << c.method << " " << c.path << " " << c.body;
    EXPECT_TRUE(a.body["value"].contains("message"));
    EXPECT_TRUE(a.body["value"].contains("stacktrace"));
  }
  // Nothing above reached the page.
  EXPECT_TRUE(host->requests().empty());

  // Bytes that are not UTF-8 in a path reach the page as replacement characters.
  auto odd = get(base + "/element/%FF%FE/text");
  EXPECT_EQ(odd.status, 200) << odd.body.dump();
  ASSERT_EQ(host->requests().size(), 1u);
  EXPECT_EQ(host->requests()[0]["args"]["element"], "\uFFFD\uFFFD");
  EXPECT_EQ(get(base + "/timeouts").body["value"], (json{{"script", 30000}, {"pageLoad", 300000}, {"implicit", 0}}));
}

TEST_F(WebDriverServerTest, OversizedAndGarbageRequestsLeaveTheServerWorking) {
  const auto id = open_session();
  std::string huge(9 * 1024 * 1024, 'x');
  auto refused = client->Post(("/session/" + id + "/execute/sync").c_str(), huge, "application/json");
  if (refused) {
    EXPECT_EQ(refused->status, 413);
  }

  // A raw connection that sends nonsense and then hangs up.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string junk = "\x01\x02 NOT HTTP AT ALL\r\n\r\n";
  ASSERT_GT(::write(fd, junk.data(), junk.size()), 0);
  char buffer[512];
  (void)::read(fd, buffer, sizeof buffer);
  ::close(fd);

  client = std::make_unique<httplib::Client>("127.0.0.1", port);
  EXPECT_EQ(get("/status").status, 200);
  EXPECT_EQ(get("/session/" + id + "/title").body["value"], "Quorvane");
}

TEST_F(WebDriverServerTest, RefusesRequestsFromWebPagesAndForeignHostNames) {
  httplib::Headers from_page{{"Origin", "http://example.test"}};
  auto with_origin = client->Post("/session", from_page, "{}", "application/json");
  ASSERT_TRUE(with_origin);
  EXPECT_EQ(with_origin->status, 403);

  httplib::Headers rebound{{"Host", "attacker.test:" + std::to_string(port)}};
  auto foreign = client->Get("/status", rebound);
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);

  httplib::Headers local{{"Host", "localhost:" + std::to_string(port)}};
  auto fine = client->Get("/status", local);
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->status, 200);
  EXPECT_FALSE(service->has_session());
}

TEST_F(WebDriverServerTest, ListensOnLoopbackOnlyAndRefusesATakenPort) {
  // Any other IPv4 address of this machine must not reach the server.
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(::getifaddrs(&interfaces), 0);
  int tried = 0;
  for (auto* i = interfaces; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    auto address = *reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
    address.sin_port = htons(port);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i->ifa_name;
    ::close(fd);
    ++tried;
  }
  ::freeifaddrs(interfaces);
  EXPECT_EQ(get("/status").status, 200);

  WebDriverHttpServer second(service);
  auto clash = second.start(port);
  EXPECT_FALSE(clash.has_value());
  if (tried == 0) GTEST_LOG_(INFO) << "no non-loopback address to probe";
}

TEST_F(WebDriverServerTest, ExecuteScriptPassesScriptArgumentsAndPageAnswers) {
  const auto id = open_session();
  host->page = [](const json& request) -> std::optional<WdResult<std::string>> {
    if (request["op"] != "execute") return std::string(error_reply("unknown command", "unexpected"));
    const auto script = request["args"]["script"].get<std::string>();
    if (script == "throw") return std::string(error_reply("javascript error", "boom"));
    if (script == "engine") return std::unexpected(WdError{"javascript error", "SyntaxError: Unexpected token"});
    return ok_reply(json{{"echo", request["args"]}});
  };
  const json element_ref{{"element-6066-11e4-a52e-4f735466cecf", "abc-1"}};
  auto ran = post("/session/" + id + "/execute/async",
                  json{{"script", "return arguments[0]"}, {"args", json::array({element_ref, 2})}});
  ASSERT_EQ(ran.status, 200) << ran.body.dump();
  EXPECT_EQ(ran.body["value"]["echo"]["args"], json::array({element_ref, 2}));
  EXPECT_EQ(ran.body["value"]["echo"]["async"], true);

  auto thrown = post("/session/" + id + "/execute/sync", json{{"script", "throw"}, {"args", json::array()}});
  EXPECT_EQ(thrown.status, 500);
  EXPECT_EQ(error_of(thrown), "javascript error");
  EXPECT_EQ(thrown.body["value"]["message"], "boom");

  auto broken = post("/session/" + id + "/execute/sync", json{{"script", "engine"}, {"args", json::array()}});
  EXPECT_EQ(error_of(broken), "javascript error");

  // Every page call ran on the loop thread, with the page script as the function body.
  EXPECT_FALSE(host->wrong_thread_seen());
  EXPECT_NE(host->last_body().find("__QUORVANE_WEBDRIVER__"), std::string::npos);
}

TEST_F(WebDriverServerTest, AScriptThatNeverAnswersEndsInScriptTimeout) {
  const auto id = open_session();
  host->page = [](const json&) -> std::optional<WdResult<std::string>> { return std::nullopt; };
  ASSERT_EQ(post("/session/" + id + "/timeouts", json{{"script", 100}}).status, 200);
  const auto started = std::chrono::steady_clock::now();
  auto hung = post("/session/" + id + "/execute/async", json{{"script", "x"}, {"args", json::array()}});
  EXPECT_EQ(hung.status, 500);
  EXPECT_EQ(error_of(hung), "script timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The session goes on working.
  EXPECT_EQ(get("/session/" + id + "/url").body["value"], "quorvane://localhost/");
}

TEST_F(WebDriverServerTest, ABlockedOrClosedMainLoopGivesErrorsNotHangs) {
  ServiceOptions quick;
  quick.operation_timeout = 200ms;
  start(quick);
  const auto id = open_session();

  std::promise<void> release;
  auto released = release.get_future().share();
  loop.post([released] { released.wait(); });
  auto blocked = get("/session/" + id + "/title");
  EXPECT_EQ(error_of(blocked), "timeout");
  release.set_value();

  EXPECT_EQ(get("/session/" + id + "/title").body["value"], "Quorvane");

  loop.refuse_work();
  auto closed = get("/session/" + id + "/title");
  EXPECT_EQ(error_of(closed), "no such window");
}

TEST_F(WebDriverServerTest, FindElementWaitsImplicitlyAndMapsPageErrors) {
  const auto id = open_session();
  std::atomic<int> tries{0};
  host->page = [&tries](const json& request) -> std::optional<WdResult<std::string>> {
    const auto& args = request["args"];
    if (args["value"] == "[data-testid=late]" && ++tries < 3) return error_reply("no such element", "not yet");
    if (args["value"] == "[data-testid=late]") return ok_reply(json{{"element-6066-11e4-a52e-4f735466cecf", "t-1"}});
    if (args["value"] == "((") return error_reply("invalid selector", "bad");
    if (args.value("multiple", false)) return ok_reply(json::array());
    return error_reply("no such element", "none");
  };
  auto missing = post("/session/" + id + "/element", json{{"using", "css selector"}, {"value", "#none"}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(error_of(missing), "no such element");
  EXPECT_EQ(tries.load(), 0);

  ASSERT_EQ(post("/session/" + id + "/timeouts", json{{"implicit", 2000}}).status, 200);
  auto late = post("/session/" + id + "/element", json{{"using", "css selector"}, {"value", "[data-testid=late]"}});
  EXPECT_EQ(late.status, 200);
  EXPECT_EQ(late.body["value"]["element-6066-11e4-a52e-4f735466cecf"], "t-1");
  EXPECT_EQ(tries.load(), 3);

  auto bad = post("/session/" + id + "/element", json{{"using", "css selector"}, {"value", "(("}});
  EXPECT_EQ(error_of(bad), "invalid selector");

  auto none = post("/session/" + id + "/element/t-1/elements", json{{"using", "xpath"}, {"value", ".//li"}});
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body["value"], json::array());
  const auto last = host->requests().back();
  EXPECT_EQ(last["args"]["root"], "t-1");
  EXPECT_EQ(last["args"]["using"], "xpath");

  host->page = [](const json&) -> std::optional<WdResult<std::string>> {
    return error_reply("stale element reference", "gone");
  };
  auto stale = post("/session/" + id + "/element/t-1/click", json::object());
  EXPECT_EQ(stale.status, 404);
  EXPECT_EQ(error_of(stale), "stale element reference");
}

TEST_F(WebDriverServerTest, ElementCommandsReachThePageWithTheirArguments) {
  const auto id = open_session();
  host->page = [](const json& request) -> std::optional<WdResult<std::string>> {
    if (request["op"] == "viewRect") return ok_reply(json{{"x", 5}, {"y", 6}, {"width", 70}, {"height", 20}});
    return ok_reply(request["args"]);
  };
  const auto el = "/session/" + id + "/element/e-7";
  EXPECT_EQ(get(el + "/attribute/data-testid").body["value"], (json{{"element", "e-7"}, {"name", "data-testid"}}));
  EXPECT_EQ(get(el + "/css/text-transform").body["value"]["name"], "text-transform");
  EXPECT_EQ(post(el + "/value", json{{"text", "7 1/1\uE007"}}).body["value"]["text"], "7 1/1\uE007");

  struct Route {
    std::string method, suffix, op;
  };
  const Route routes[] = {{"GET", "/text", "text"},         {"GET", "/name", "tagName"},
                          {"GET", "/rect", "rect"},         {"GET", "/enabled", "enabled"},
                          {"GET", "/displayed", "displayed"}, {"GET", "/selected", "selected"},
                          {"GET", "/property/value", "property"}, {"POST", "/click", "click"},
                          {"POST", "/clear", "clear"}};
  for (const auto& r : routes) {
    auto a = r.method == "GET" ? get(el + r.suffix) : post(el + r.suffix, json::object());
    EXPECT_EQ(a.status, 200) << r.suffix;
    EXPECT_EQ(host->requests().back()["op"], r.op) << r.suffix;
  }

  auto shot = get(el + "/screenshot");
  EXPECT_EQ(shot.body["value"], "iVBORw0K");
  ASSERT_TRUE(host->last_clip().has_value());
  EXPECT_EQ(host->last_clip()->width, 70);
  EXPECT_EQ(get("/session/" + id + "/screenshot").body["value"], "iVBORw0K");
  EXPECT_FALSE(host->last_clip().has_value());
}

TEST_F(WebDriverServerTest, NavigationAndWindowQueries) {
  const auto id = open_session();
  const auto base = "/session/" + id;
  EXPECT_EQ(post(base + "/url", json{{"url", "quorvane://localhost/index.html"}}).status, 200);
  EXPECT_EQ(get(base + "/url").body["value"], "quorvane://localhost/index.html");
  EXPECT_EQ(post(base + "/refresh", json::object()).status, 200);
  EXPECT_EQ(post(base + "/back", json::object()).status, 200);
  EXPECT_EQ(post(base + "/forward", json::object()).status, 200);
  EXPECT_EQ(get(base + "/title").body["value"], "Quorvane");
  EXPECT_EQ(get(base + "/window/rect").body["value"], (json{{"x", 10}, {"y", 20}, {"width", 960}, {"height", 780}}));
  EXPECT_EQ(error_of(post(base + "/window/rect", json{{"width", 100}})), "unsupported operation");
  EXPECT_EQ(post(base + "/frame", json{{"id", nullptr}}).status, 200);
  EXPECT_EQ(error_of(post(base + "/frame", json{{"id", 0}})), "no such frame");
  EXPECT_EQ(get(base + "/cookie").body["value"], json::array());
  EXPECT_FALSE(host->wrong_thread_seen());
}

}  // namespace
}  // namespace quorvane::webdriver
