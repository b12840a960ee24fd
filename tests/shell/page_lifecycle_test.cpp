// What outlives a page and what does not: requests open when its process ends, its event listeners,
// and values released from other threads.
#include <atomic>
#include <thread>

#include "gtk_test_support.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/runtime.hpp"
#include "shell/gtk/window.hpp"
#include "base/log_facade.hpp"

namespace quorvane::shell_test {
namespace {

using namespace std::chrono_literals;

struct LogCapture {
  std::mutex mutex;
  std::vector<std::string> warnings;
  LogCapture() {
    set_log_sink(
        [this](LogLevel level, std::string_view, std::string_view message) {
          std::lock_guard lock(mutex);
          if (level == LogLevel::Warn) warnings.emplace_back(message);
        },
        LogLevel::Warn);
  }
  ~LogCapture() { set_log_sink(nullptr, LogLevel::Off); }
  size_t count_containing(std::string_view text) {
    std::lock_guard lock(mutex);
    return std::count_if(warnings.begin(), warnings.end(), [&](auto& w) { return w.find(text) != std::string::npos; });
  }
};

TEST(PageLifecycle, AnEndedPageProcessAnswersItsOpenRequestsAndThePageComesBack) {
  LogCapture log;
  held_replies().clear();
  run_runtime([&](gtk::Runtime& runtime, ShellWindow& w) {
    auto& bridge = runtime.bridge();
    // Two requests the back end has not answered yet, and a listener of the page.
    ASSERT_TRUE(eval(w, R"JS(
      const ipc = window.__QUORVANE_IPC__;
      window.__held = [ipc.invoke('hold', {}), ipc.invoke('hold', {})];
      await ipc.invoke('plugin:event|listen', { event: 'ping', handler: ipc.transformCallback(() => {}) });
      return true;)JS"));
    ASSERT_TRUE(spin_until([&] { return held_replies().size() == 2; }));
    EXPECT_EQ(bridge.open_requests(), 2u);

    webkit_web_view_terminate_web_process(static_cast<WebKitWebView*>(w.native_handles().view));
    ASSERT_TRUE(spin_until([&] { return bridge.open_requests() == 0; }));
    ASSERT_TRUE(testing::wait_for_page(w));
    EXPECT_EQ(log.count_containing("the page process of window main was ended; loading the page again"), 1u);

    // The late answers of the old page's requests go nowhere, and the new page works.
    for (auto& reply : held_replies()) reply.resolve(1);
    held_replies().clear();
    EXPECT_EQ(invoke(w, "plugin:app|version"), json({{"ok", "0.1.10"}}));
    EXPECT_EQ(invoke(w, "echo", {{"a", 1}}), json({{"ok", {{"a", 1}}}}));
  });
}

// Scripts asked for with a navigation belong to the page it loads, however the load of the page
// before it ends. The hardest moment: the page before has its response accepted and is about to
// commit when the navigation is asked for. That commit then reaches the view after the request,
// while the view still names the address asked for as its own, and the scripts used to run in
// the page about to go. Each round asks at that moment, or a few main-loop turns after it.
TEST(PageLifecycle, ScriptsAskedForWithANavigationRunInThePageItLoads) {
  run_runtime([&](gtk::Runtime& runtime, ShellWindow& w) {
    auto window = runtime.find_window("main");
    ASSERT_TRUE(window);
    auto* view = static_cast<WebKitWebView*>(w.native_handles().view);
    struct Round {
      gtk::Window* window;
      int number;
      int turns;  // main-loop turns between accepting the response and asking
      bool asked = false;
    };
    for (int number = 0; number < 24; ++number) {
      Round round{window.get(), number, number % 4};
      const std::string before = "quorvane://localhost/index.html?before=" + std::to_string(number);
      const std::string target = "quorvane://localhost/?round=" + std::to_string(number);
      const gulong id = g_signal_connect(
          view, "decide-policy",
          G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
            auto* r = static_cast<Round*>(data);
            if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE || r->asked) return gboolean{FALSE};
            r->asked = true;
            webkit_policy_decision_use(decision);
            for (int turn = 0; turn < r->turns; ++turn) g_main_context_iteration(nullptr, FALSE);
            const std::string to = "quorvane://localhost/?round=" + std::to_string(r->number);
            EXPECT_TRUE(r->window->navigate(to));
            EXPECT_TRUE(r->window->evaluate_script("window.__round = " + std::to_string(r->number) + ";"));
            return gboolean{TRUE};
          }),
          &round);
      webkit_web_view_load_uri(view, before.c_str());
      const bool asked = spin_until([&] { return round.asked; }, 20s);
      g_signal_handler_disconnect(view, id);
      ASSERT_TRUE(asked) << "round " << number;
      ASSERT_TRUE(testing::wait_for_document(w, target)) << "round " << number;
      // The scripts run once the load is over; the page has no other way to get the value.
      EXPECT_TRUE(spin_until([&] {
        auto r = eval(w, "return window.__round === " + std::to_string(number) + ";", 5s);
        return r && *r == true;
      }, 20s)) << "round " << number;
    }
  });
}

TEST(PageLifecycle, ListenersEndWithTheirPage) {
  run_shell([](PluginHost& host, ShellWindow& w) {
    const std::string listen = R"JS(
      window.__events = 0;
      const ipc = window.__QUORVANE_IPC__;
      await ipc.invoke('plugin:event|listen', { event: 'ping', handler: ipc.transformCallback(() => window.__events++) });
      return true;)JS";
    ASSERT_TRUE(eval(w, listen));
    // A reload gives a new page whose first callback has the same id as the old page's.
    ASSERT_TRUE(eval(w, "location.reload(); return true;"));
    testing::spin_for(300ms);
    ASSERT_TRUE(testing::wait_for_page(w));
    ASSERT_TRUE(eval(w, listen));
    host.emit_event("ping", json(nullptr));
    testing::spin_for(300ms);
    EXPECT_EQ(eval(w, "return window.__events;").value_or(json()), 1);
  });
}

// A value released on a worker thread is released on the main thread, after the worker lets go.
TEST(PageLifecycle, AValueLetGoOfOnAWorkerIsReleasedOnTheMainThread) {
  run_shell([](PluginHost&, ShellWindow&) {
    struct Holder {
      gtk::GObjectPtr<GObject> object{static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr))};
    };
    static std::atomic<bool> released_on_main{false};
    static std::atomic<bool> released{false};
    auto shared = gtk::make_main_thread_shared(std::make_unique<Holder>());
    g_object_weak_ref(
        shared->object.get(),
        [](gpointer, GObject*) {
          released_on_main = gtk::on_main_thread();
          released = true;
        },
        nullptr);

    std::atomic<bool> answered{false}, main_let_go{false};
    std::thread worker([copy = shared, &answered, &main_let_go]() mutable {
      answered = true;  // the worker's answer is out…
      while (!main_let_go) std::this_thread::sleep_for(1ms);
      copy.reset();  // …and it lets go last
    });
    ASSERT_TRUE(spin_until([&] { return answered.load(); }));
    shared.reset();
    main_let_go = true;
    worker.join();
    EXPECT_FALSE(released.load());  // not on the worker: waiting for the main loop
    ASSERT_TRUE(spin_until([] { return released.load(); }));
    EXPECT_TRUE(released_on_main.load());
  });
}

}  // namespace
}  // namespace quorvane::shell_test
