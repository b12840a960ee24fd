// The WebDriver server's host for a real WebKitGTK web view, under Xvfb.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../support/shell_harness.hpp"
#include "shell/gtk/view_calls.hpp"
#include "shell/gtk/webkit_view_host.hpp"
#include "shell/webdriver/service.hpp"
#include "shell/webdriver/web_view_bridge.hpp"

namespace quorvane::gtk {
namespace {

using namespace std::chrono_literals;
using testing::spin_for;
using testing::spin_until;
using webdriver::WdResult;

constexpr const char* kOrigin = "quorvane://localhost";

// Serves the application's scheme to the test views: every path gets a small page that publishes
// `window.__QUORVANE__`, as the real page's injected scripts do; paths under /held/ are answered
// only when the test releases them, which keeps a load under way as long as the test wants; paths
// under /failing/ fail, and those under /download/ are answered as a file to save.
class PageServer {
 public:
  static PageServer& get() {
    static PageServer server;
    return server;
  }

  static std::string page(const std::string& path) {
    return "<!doctype html><html><head><title>" + path + "</title><script>window.__QUORVANE__ = { path: '" + path +
           "' };</script></head><body><p>" + path + "</p></body></html>";
  }

  std::size_t held() const { return held_.size(); }

  void release_held() {
    for (auto* request : std::exchange(held_, {})) {
      answer(request);
      g_object_unref(request);
    }
  }

 private:
  PageServer() {
    webkit_web_context_register_uri_scheme(
        webkit_web_context_get_default(), "quorvane",
        [](WebKitURISchemeRequest* request, gpointer self) {
          auto* server = static_cast<PageServer*>(self);
          const std::string path = webkit_uri_scheme_request_get_path(request);
          if (path.starts_with("/held/")) {
            server->held_.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
          } else if (path.starts_with("/failing/")) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
          } else if (path.starts_with("/download/")) {
            answer(request, "application/octet-stream");
          } else {
            answer(request);
          }
        },
        this, nullptr);
  }

  static void answer(WebKitURISchemeRequest* request, const char* type = "text/html") {
    const std::string html = page(webkit_uri_scheme_request_get_path(request));
    GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(html.c_str()), static_cast<gssize>(html.size()), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(html.size()), type);
    g_object_unref(stream);
  }

  std::vector<WebKitURISchemeRequest*> held_;
};

// Posts work to this thread's main context, which the test spins.
webdriver::MainThreadPost main_context_post() {
  return [](std::function<void()> work) {
    auto boxed = std::make_unique<std::function<void()>>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed.release(), [](gpointer data) { std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(data)); });
    return true;
  };
}

class WebKitViewHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    PageServer::get();
    window_ = gtk_offscreen_window_new();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    host_ = std::make_shared<WebKitViewHost>(
        [this] { return view_; }, [] { return WdResult<webdriver::WindowRect>(webdriver::WindowRect{}); }, kOrigin);
  }
  void TearDown() override {
    PageServer::get().release_held();
    host_.reset();
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  bool load(const char* html) {
    webkit_web_view_load_html(view_, html, "about:blank");
    return spin_until([&] { return !webkit_web_view_is_loading(view_); }, 20s);
  }

  bool open(const std::string& path) {
    webkit_web_view_load_uri(view_, (std::string(kOrigin) + path).c_str());
    return spin_until([&] { return !webkit_web_view_is_loading(view_); }, 20s);
  }

  // Starts a held load of `path`; it stays under way until the server releases it.
  bool start_held_load(const std::string& path) {
    const auto before = PageServer::get().held();
    webkit_web_view_load_uri(view_, (std::string(kOrigin) + "/held" + path).c_str());
    return spin_until([&] { return PageServer::get().held() > before; }, 20s);
  }

  // Starts a call; the returned slot fills when the host answers.
  std::shared_ptr<std::optional<WdResult<std::string>>> call(const std::string& body) {
    auto slot = std::make_shared<std::optional<WdResult<std::string>>>();
    host_->call_function(body, "{}", [slot](WdResult<std::string> r) { *slot = std::move(r); });
    return slot;
  }

  // What `body` returns in the current page, or a text that says why there is nothing.
  std::string in_page(const std::string& body) {
    auto answered = call(body);
    if (!spin_until([&] { return answered->has_value(); }, 20s)) return "(no answer)";
    if (!answered->value()) return "(error: " + answered->value().error().message + ")";
    return answered->value().value();
  }

  std::string uri() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr ? uri : "";
  }

  using VoidSlot = std::shared_ptr<std::optional<WdResult<void>>>;
  static std::function<void(WdResult<void>)> into(const VoidSlot& slot) {
    return [slot](WdResult<void> r) { *slot = std::move(r); };
  }
  static VoidSlot slot() { return std::make_shared<std::optional<WdResult<void>>>(); }

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<WebKitViewHost> host_;
};

TEST_F(WebKitViewHostTest, AScriptCallEndsWhenANavigationReplacesItsDocument) {
  ASSERT_TRUE(load("<p>first</p>"));
  auto answered = call("return document.body.textContent;");
  ASSERT_TRUE(spin_until([&] { return answered->has_value(); }, 20s));
  ASSERT_TRUE(answered->value().has_value()) << answered->value().error().message;
  EXPECT_EQ(answered->value().value(), "first");

  // The old document's promise is dropped unsettled when the new document commits; WebKit never
  // answers such a call, so without the host's own watch it would wait out the client's timeout.
  auto pending = call("return await new Promise(() => {});");
  spin_for(300ms);
  EXPECT_FALSE(pending->has_value());
  webkit_web_view_load_html(view_, "<p>second</p>", "about:blank");
  ASSERT_TRUE(spin_until([&] { return pending->has_value(); }, 10s)) << "the call was never answered";
  ASSERT_FALSE(pending->value().has_value());
  EXPECT_EQ(pending->value().error().error, "javascript error");

  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view_); }, 20s));
  auto after = call("return document.body.textContent;");
  ASSERT_TRUE(spin_until([&] { return after->has_value(); }, 20s));
  ASSERT_TRUE(after->value().has_value()) << after->value().error().message;
  EXPECT_EQ(after->value().value(), "second");
}

// The WebDriver atoms live in the page's own world; the call's errors name the call as their source.
TEST_F(WebKitViewHostTest, AScriptCallRunsInThePagesOwnWorldUnderItsOwnSourceAddress) {
  ASSERT_TRUE(open("/world"));
  EXPECT_EQ(in_page("return window.__QUORVANE__.path;"), "/world");
  EXPECT_EQ(in_page("try { null.x; } catch (e) { return String(e.sourceURL); }"), kWebDriverCallSource);
}

TEST_F(WebKitViewHostTest, CallsMadeWhileALoadIsUnderWayAreAnsweredByTheNewDocument) {
  ASSERT_TRUE(load("<p>first</p>"));
  for (const char* text : {"second", "third", "fourth"}) {
    webkit_web_view_load_html(view_, (std::string("<p>") + text + "</p>").c_str(), "about:blank");
    auto answered = call("return document.body.textContent;");
    ASSERT_TRUE(spin_until([&] { return answered->has_value(); }, 20s)) << "the call was never answered";
    ASSERT_TRUE(answered->value().has_value()) << answered->value().error().message;
    EXPECT_EQ(answered->value().value(), text);
  }
}

TEST_F(WebKitViewHostTest, TheFirstLoadCountsOnlyOnceTheApplicationsPageHasLoaded) {
  // A blank document is not the page, and neither is the page while it is still loading.
  ASSERT_TRUE(load("<p>blank</p>"));
  auto first = slot();
  host_->when_first_loaded(into(first));
  ASSERT_TRUE(start_held_load("/"));
  spin_for(300ms);
  EXPECT_FALSE(first->has_value());
  PageServer::get().release_held();
  ASSERT_TRUE(spin_until([&] { return first->has_value(); }, 20s));
  EXPECT_TRUE(first->value().has_value());

  // Once loaded, it stays so, also while another load is under way.
  ASSERT_TRUE(start_held_load("/again"));
  auto later = slot();
  host_->when_first_loaded(into(later));
  EXPECT_TRUE(later->has_value());

  // A host that comes to a view after the page has loaded knows it at once.
  PageServer::get().release_held();
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view_); }, 20s));
  GtkWidget* other_window = gtk_offscreen_window_new();
  WebKitWebView* other = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(other_window), GTK_WIDGET(other));
  gtk_widget_show_all(other_window);
  webkit_web_view_load_uri(other, (std::string(kOrigin) + "/").c_str());
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(other); }, 20s));
  WebKitViewHost late_host([other] { return other; }, [] { return WdResult<webdriver::WindowRect>(webdriver::WindowRect{}); },
                           kOrigin);
  auto known = slot();
  late_host.when_first_loaded(into(known));
  EXPECT_TRUE(known->has_value());
  gtk_widget_destroy(other_window);
}

TEST_F(WebKitViewHostTest, ALoadReplacedBeforeItCommitsIsNotTheFirstLoad) {
  // As at start-up in automation mode: the window's first load is replaced by another one before
  // it has committed. The replaced load ends while the view still shows its blank document.
  ASSERT_TRUE(start_held_load("/"));
  auto first = slot();
  host_->when_first_loaded(into(first));
  auto script = call("return [typeof window.__QUORVANE__, location.pathname].join(' ');");
  ASSERT_TRUE(start_held_load("/second"));
  spin_for(500ms);
  EXPECT_FALSE(first->has_value()) << "a replaced load counted as the page's first load";
  EXPECT_FALSE(script->has_value()) << "a script ran before the page had loaded";
  PageServer::get().release_held();
  ASSERT_TRUE(spin_until([&] { return first->has_value() && script->has_value(); }, 20s));
  EXPECT_TRUE(first->value().has_value());
  ASSERT_TRUE(script->value().has_value()) << script->value().error().message;
  EXPECT_EQ(script->value().value(), "object /held/second");
}

TEST_F(WebKitViewHostTest, NavigationSettlesWhenTheLoadUnderWayEnds) {
  ASSERT_TRUE(open("/"));
  auto now = slot();
  host_->when_navigation_settled(into(now));
  EXPECT_TRUE(now->has_value());

  ASSERT_TRUE(start_held_load("/next"));
  auto settled = slot();
  host_->when_navigation_settled(into(settled));
  spin_for(300ms);
  EXPECT_FALSE(settled->has_value());
  PageServer::get().release_held();
  ASSERT_TRUE(spin_until([&] { return settled->has_value(); }, 20s));
  ASSERT_TRUE(settled->value().has_value()) << settled->value().error().message;
  auto path = call("return window.__QUORVANE__.path;");
  ASSERT_TRUE(spin_until([&] { return path->has_value(); }, 20s));
  ASSERT_TRUE(path->value().has_value()) << path->value().error().message;
  EXPECT_EQ(path->value().value(), "/held/next");
}

TEST_F(WebKitViewHostTest, ANavigationIsNotOverWhenALoadThePageStartedBeforeItEnds) {
  ASSERT_TRUE(open("/"));
  // The page starts a load of its own; the client's navigation, asked for while that load is
  // under way, cancels it, and the cancelled load ends (and "finishes") before ours has begun.
  bool theirs_ended = false;
  const gulong watch = g_signal_connect(
      view_, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* failing, GError*, gpointer ended) -> gboolean {
        if (std::string_view(failing).ends_with("/held/theirs")) *static_cast<bool*>(ended) = true;
        return FALSE;
      }),
      &theirs_ended);
  webkit_web_view_evaluate_javascript(view_, "location.href = '/held/theirs'", -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  ASSERT_TRUE(spin_until([] { return PageServer::get().held() == 1; }, 20s));
  auto navigation = slot();
  host_->navigate(std::string(kOrigin) + "/held/ours", 60s, into(navigation));
  ASSERT_TRUE(spin_until([&] { return theirs_ended && PageServer::get().held() == 2; }, 20s));
  EXPECT_FALSE(navigation->has_value()) << "the end of the page's own load ended the navigation";

  PageServer::get().release_held();
  ASSERT_TRUE(spin_until([&] { return navigation->has_value(); }, 20s));
  ASSERT_TRUE(navigation->value().has_value()) << navigation->value().error().message;
  EXPECT_EQ(in_page("return window.__QUORVANE__.path;"), "/held/ours");
  g_signal_handler_disconnect(view_, watch);
}

TEST_F(WebKitViewHostTest, NavigationsWithinAndAcrossDocumentsEndWhereTheyGo) {
  ASSERT_TRUE(open("/a"));
  const std::string a = std::string(kOrigin) + "/a";
  const std::string b = std::string(kOrigin) + "/b";
  using Step = std::function<void(WebKitViewHost&, std::function<void(WdResult<void>)>)>;
  const auto to = [](std::string url) -> Step {
    return [url](WebKitViewHost& host, auto done) { host.navigate(url, 60s, std::move(done)); };
  };
  const Step back = [](WebKitViewHost& host, auto done) { host.go_back(60s, std::move(done)); };
  const Step forward = [](WebKitViewHost& host, auto done) { host.go_forward(60s, std::move(done)); };
  const Step reload = [](WebKitViewHost& host, auto done) { host.reload(60s, std::move(done)); };
  struct Case {
    const char* what;
    Step step;
    std::string ends_at;
    bool same_document;
  };
  const Case cases[] = {
      {"to a fragment", to(a + "#part"), a + "#part", true},
      {"to another fragment", to(a + "#other"), a + "#other", true},
      {"to the same address", to(a + "#other"), a + "#other", false},
      {"to another document", to(b), b, false},
      {"back to another document", back, a + "#other", false},
      {"back within the document", back, a + "#part", true},
      {"forward within the document", forward, a + "#other", true},
      {"forward to another document", forward, b, false},
      {"reload", reload, b, false},
      {"forward with nowhere to go", forward, b, true},
  };
  for (const auto& c : cases) {
    // A document keeps what its scripts set; a new one starts without it.
    ASSERT_EQ(in_page("window.stamp = 'before'; return '';"), "") << c.what;
    auto done = slot();
    c.step(*host_, into(done));
    ASSERT_TRUE(spin_until([&] { return done->has_value(); }, 30s)) << c.what << ": never answered";
    ASSERT_TRUE(done->value().has_value()) << c.what << ": " << done->value().error().message;
    EXPECT_EQ(uri(), c.ends_at) << c.what;
    EXPECT_EQ(in_page("return location.href;"), c.ends_at) << c.what;
    if (c.same_document) {
      EXPECT_EQ(in_page("return String(window.stamp);"), "before") << c.what;
    }
    EXPECT_EQ(in_page("return document.readyState;"), "complete") << c.what;
  }
  // What marks a document stays in a script world of its own, out of the page's sight.
  EXPECT_EQ(in_page("return typeof globalThis.__quorvaneNavigation;"), "undefined");
}

TEST_F(WebKitViewHostTest, ANavigationWhoseLoadFailsEndsAndOneThatNeverEndsTimesOut) {
  // As the application's window does, the view refuses what it cannot show.
  const gulong policy = g_signal_connect(
      view_, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) -> gboolean {
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE ||
            webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
          return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }),
      nullptr);
  ASSERT_TRUE(open("/"));
  for (const char* path : {"/failing/page", "/download/file", "/failing/page#part"}) {
    auto done = slot();
    host_->navigate(std::string(kOrigin) + path, 60s, into(done));
    ASSERT_TRUE(spin_until([&] { return done->has_value(); }, 30s)) << path << ": never answered";
    EXPECT_TRUE(done->value().has_value()) << path << ": " << done->value().error().message;
  }

  auto late = slot();
  const auto held = PageServer::get().held();
  host_->navigate(std::string(kOrigin) + "/held/never", 1ms, into(late));
  ASSERT_TRUE(spin_until([&] { return late->has_value(); }, 30s));
  ASSERT_FALSE(late->value().has_value());
  EXPECT_EQ(late->value().error().error, "timeout");
  EXPECT_EQ(late->value().error().message, "the page did not finish loading within 1 ms");
  // The time ran out before the navigation could start; it starts all the same.
  EXPECT_TRUE(spin_until([&] { return PageServer::get().held() > held; }, 30s)) << "the navigation never started";
  g_signal_handler_disconnect(view_, policy);
}

TEST_F(WebKitViewHostTest, AnEndedWebProcessEndsWhatIsUnderWayAndLaterCallsWaitForTheReload) {
  ASSERT_TRUE(open("/"));
  // A script that never settles, a navigation that has not finished and a wait for it.
  auto script = call("return await new Promise(() => {});");
  spin_for(200ms);
  auto navigation = slot();
  host_->navigate(std::string(kOrigin) + "/held/slow", 60s, into(navigation));
  ASSERT_TRUE(spin_until([&] { return PageServer::get().held() > 0; }, 20s));
  auto settled = slot();
  host_->when_navigation_settled(into(settled));
  ASSERT_FALSE(script->has_value());
  ASSERT_FALSE(navigation->has_value());
  ASSERT_FALSE(settled->has_value());

  webkit_web_view_terminate_web_process(view_);
  ASSERT_TRUE(spin_until([&] { return script->has_value() && navigation->has_value() && settled->has_value(); }, 10s))
      << "something under way was left unanswered";
  ASSERT_FALSE(script->value().has_value());
  EXPECT_EQ(script->value().error().error, "unknown error");
  EXPECT_NE(script->value().error().message.find("web process"), std::string::npos);
  EXPECT_FALSE(navigation->value().has_value());
  EXPECT_FALSE(settled->value().has_value());
  PageServer::get().release_held();

  // Until the page is loaded anew, new calls wait rather than run on no page at all.
  auto waiting = slot();
  host_->when_navigation_settled(into(waiting));
  auto later = call("return window.__QUORVANE__.path;");
  spin_for(300ms);
  EXPECT_FALSE(waiting->has_value());
  EXPECT_FALSE(later->has_value());

  webkit_web_view_load_uri(view_, (std::string(kOrigin) + "/again").c_str());
  ASSERT_TRUE(spin_until([&] { return waiting->has_value() && later->has_value(); }, 20s));
  EXPECT_TRUE(waiting->value().has_value());
  ASSERT_TRUE(later->value().has_value()) << later->value().error().message;
  EXPECT_EQ(later->value().value(), "/again");
}

// The whole server side on a real view: a client that creates its session while the application
// starts up and runs a script at once finds the page's API, and a script asked for during a
// navigation runs on the new page.
TEST_F(WebKitViewHostTest, ASessionStartsOnTheLoadedPageAndScriptsWaitForNavigations) {
  auto bridge = std::make_shared<webdriver::WebViewBridge>(host_, main_context_post());
  auto service = std::make_shared<webdriver::WebDriverService>(bridge);
  auto handle = [&](const char* method, const std::string& path, const std::string& body) {
    auto answer = std::async(std::launch::async, [&service, method, path, body] { return service->handle(method, path, body); });
    EXPECT_TRUE(spin_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }, 30s));
    const auto reply = answer.get();
    return std::make_pair(reply.status, nlohmann::json::parse(reply.body, nullptr, false));
  };

  // The window's first load of the page is under way (and held) when the client connects.
  ASSERT_TRUE(start_held_load("/"));
  auto created = std::async(std::launch::async, [&service] { return service->handle("POST", "/session", "{}"); });
  spin_for(500ms);
  EXPECT_EQ(created.wait_for(0ms), std::future_status::timeout) << "the session was created before the page loaded";
  PageServer::get().release_held();
  ASSERT_TRUE(spin_until([&] { return created.wait_for(0ms) == std::future_status::ready; }, 30s));
  const auto session = nlohmann::json::parse(created.get().body, nullptr, false);
  ASSERT_TRUE(session["value"].contains("sessionId")) << session.dump();
  const std::string base = "/session/" + session["value"]["sessionId"].get<std::string>();
  const std::string script = R"({"script":"return [typeof window.__QUORVANE__, location.pathname]","args":[]})";
  auto [status, api] = handle("POST", base + "/execute/sync", script);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(api["value"], (nlohmann::json{"object", "/held/"}));

  // The title is the document's own, also when the page has only just set it.
  auto [set_status, set] = handle("POST", base + "/execute/sync", R"({"script":"document.title = 'Set by the page'","args":[]})");
  EXPECT_EQ(set_status, 200) << set.dump();
  EXPECT_EQ(handle("GET", base + "/title", "").second["value"], "Set by the page");

  // A lone UTF-16 surrogate in a returned string comes back as U+FFFD.
  auto [lone_status, lone] = handle("POST", base + "/execute/sync", R"({"script":"return ['a\\ud800b', {'\\udc00': 1}]","args":[]})");
  EXPECT_EQ(lone_status, 200) << lone.dump();
  EXPECT_EQ(lone["value"], (nlohmann::json{"a\xEF\xBF\xBD" "b", {{"\xEF\xBF\xBD", 1}}})) << lone.dump();

  ASSERT_TRUE(start_held_load("/second"));
  auto during = std::async(std::launch::async, [&] { return service->handle("POST", base + "/execute/sync", script); });
  spin_for(500ms);
  EXPECT_EQ(during.wait_for(0ms), std::future_status::timeout) << "the script ran while the page was loading";
  PageServer::get().release_held();
  ASSERT_TRUE(spin_until([&] { return during.wait_for(0ms) == std::future_status::ready; }, 30s));
  EXPECT_EQ(nlohmann::json::parse(during.get().body, nullptr, false)["value"], (nlohmann::json{"object", "/held/second"}));
  bridge->shut_down();
}

}  // namespace
}  // namespace quorvane::gtk
