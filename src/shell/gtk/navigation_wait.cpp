#include "shell/gtk/navigation_wait.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/gtk/view_calls.hpp"
#include "shell/gtk/webkit_view_watch.hpp"

namespace quorvane::gtk {

namespace {

using webdriver::WdError;
using webdriver::WdResult;

// The mark and the check are expressions that give their answer at once, not async functions: an
// async call that reaches a document the page's own navigation is about to replace is never
// answered (its pending promise goes with the document), and the mark is asked for at just such
// moments.

// Marks the current document with `mark`, and keeps its address and the target's as the page's
// URL parser writes it (`wanted` empty: no target). Each mark is kept apart, so that waits under
// way at the same time (the window's own and the WebDriver host's) do not take each other's mark
// for theirs; a document keeps the last 16. A trusted popstate is the one sign of a move back or forward within the document to
// an entry of the same address; document.open() removes the window's listeners, so the listener is
// added at each mark (the same function: never twice).
constexpr std::string_view kMarkScript = R"JS(((mark, wanted) => {
  const state = globalThis.__quorvaneNavigation || (globalThis.__quorvaneNavigation = { marks: new Map() });
  if (!state.onPopState) {
    state.onPopState = (event) => { if (event.isTrusted) for (const marked of state.marks.values()) marked.popped = true; };
  }
  addEventListener('popstate', state.onPopState);
  let target = '';
  try { if (wanted !== '') target = new URL(wanted, location.href).href; } catch (error) { target = ''; }
  state.marks.set(mark, { document, href: location.href, target, popped: false });
  // Waits of a document that stays end one after another; the oldest marks are long over.
  for (const old of state.marks.keys()) { if (state.marks.size <= 16) break; state.marks.delete(old); }
  return target;
}))JS";

// "replaced": another document, loaded completely; "moved": the marked one, now at its target;
// "completing": another document that does not count itself complete yet; "waiting": none of these.
constexpr std::string_view kCheckScript = R"JS(((mark) => {
  const marked = globalThis.__quorvaneNavigation?.marks.get(mark);
  if (!marked || marked.document !== document)
    return document.readyState === 'complete' ? 'replaced' : 'completing';
  const arrived = marked.target !== '' && location.href === marked.target && (marked.href !== marked.target || marked.popped);
  return arrived ? 'moved' : 'waiting';
}))JS";

// The view may report a load finished a moment before its document counts itself complete, and
// reports nothing when it does: this answers then ("replaced"), or "waiting" when the document
// is left first. It is sent only to a document whose load is over, which a navigation rarely
// replaces in that moment; if one does, this call is never answered, and the load that replaced
// the document is checked when it ends.
constexpr std::string_view kCompleteScript = R"JS(
if (document.readyState !== 'complete') {
  await new Promise((resolve) => {
    document.addEventListener('readystatechange', () => { if (document.readyState === 'complete') resolve(); });
    addEventListener('pagehide', resolve);
  });
}
return document.readyState === 'complete' ? 'replaced' : 'waiting';
)JS";

// `function` called with `arguments`, each written as JSON, which a script reads as it is.
std::string call_text(std::string_view function, const nlohmann::json& arguments) {
  std::string text(function);
  text += '(';
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ',';
    // The target comes from the client: bytes that are not UTF-8 are written as U+FFFD.
    text += arguments[i].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  text += ')';
  return text;
}

std::string_view without_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

std::string next_mark() {
  static unsigned long long count = 0;  // main thread only
  return "navigation-" + std::to_string(++count);
}

class NavigationWait final : public std::enable_shared_from_this<NavigationWait> {
 public:
  NavigationWait(WebKitWebView* view, std::optional<std::string> target, webdriver::WebViewHost::Done<void> done)
      : view_(view), target_(std::move(target)), done_(std::move(done)) {}
  NavigationWait(const NavigationWait&) = delete;
  NavigationWait& operator=(const NavigationWait&) = delete;

  void begin(std::function<void(WebKitWebView*)> start, std::chrono::milliseconds within) {
    // It keeps itself until finish(); the view's signals hold it by address, the mark's answer by
    // a strong reference and our other scripts by a weak one.
    self_ = shared_from_this();
    within_ = within;
    g_object_weak_ref(G_OBJECT(view_), on_view_gone, this);
    signals_.push_back(g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this));
    deadline_ = g_timeout_add(static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(within.count(), 0, G_MAXUINT)),
                              on_deadline, this);
    // A reload fails under the address it reloads.
    const char* uri = webkit_web_view_get_uri(view_);
    failure_address_ = target_ ? *target_ : std::string(uri != nullptr ? uri : "");
    // The mark's answer is awaited whatever happens meanwhile: a wait whose time ran out before
    // it still starts its navigation (see marked()).
    evaluate_page_expression(view_, call_text(kMarkScript, nlohmann::json::array({mark_, target_.value_or("")})),
                             kWebDriverWorld,
                             [wait = shared_from_this(), start = std::move(start)](
                                 std::expected<ScriptValue, ScriptFailure> outcome) mutable {
                               std::optional<std::string> target;
                               if (outcome && outcome->is_string) target = std::move(outcome->text);
                               wait->marked(std::move(target), start);
                             });
  }

 private:
  using Answer = std::move_only_function<void(NavigationWait&, std::optional<std::string>)>;
  using Answered = std::move_only_function<void(std::optional<std::string>)>;

  // What a script in our world gave back reaches `answer`, unless the wait is over by then; a
  // script that failed or gave no text gives nothing.
  Answered answered_by(Answer answer) {
    return [weak = weak_from_this(), answer = std::move(answer)](std::optional<std::string> text) mutable {
      auto wait = weak.lock();
      if (wait && !wait->finished_) answer(*wait, std::move(text));
    };
  }

  // Runs the expression `script`, which gives its answer at once, or the async function `body`,
  // which gives what it resolves with.
  void evaluate(const std::string& script, Answer answer) {
    evaluate_page_expression(view_, script, kWebDriverWorld, text_of(std::move(answer)));
  }
  void call(std::string_view body, Answer answer) {
    run_page_script(view_, PageScript{.body = std::string(body), .world = kWebDriverWorld}, text_of(std::move(answer)));
  }

  ScriptDone text_of(Answer answer) {
    return [answered = answered_by(std::move(answer))](std::expected<ScriptValue, ScriptFailure> outcome) mutable {
      std::optional<std::string> text;
      if (outcome && outcome->is_string) text = std::move(outcome->text);
      answered(std::move(text));
    };
  }

  void marked(std::optional<std::string> target, const std::function<void(WebKitWebView*)>& start) {
    mark_answered_ = true;
    if (finished_) {
      // The time ran out before the page was marked: the navigation still starts, as one whose
      // load outlasts the time-out goes on, and the client, told "timeout", finds it under way.
      // After the view went away or its page process ended there is nothing to start.
      if (view_ != nullptr && timed_out_) start(view_);
      release_view();
      return;
    }
    // Without a mark (a web process that is starting anew has no document to mark yet) the
    // client's text of the target serves.
    if (target && !target->empty()) failure_address_ = *target;
    signals_.push_back(g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this));
    signals_.push_back(g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this));
    signals_.push_back(g_signal_connect(view_, "notify::is-loading", G_CALLBACK(on_view_changed), this));
    // A move within the document changes the address and nothing else.
    signals_.push_back(g_signal_connect(view_, "notify::uri", G_CALLBACK(on_view_changed), this));
    start(view_);
    check();
  }

  // While the view is loading nothing can be over; once it is not, the page says where it is.
  void check() {
    if (finished_ || webkit_web_view_is_loading(view_)) return;
    if (failed_) return finish({});
    evaluate(call_text(kCheckScript, nlohmann::json::array({mark_})),
             [](NavigationWait& wait, std::optional<std::string> state) {
               if (state != "completing") return wait.checked(state);
               wait.call(kCompleteScript,
                         [](NavigationWait& later, std::optional<std::string> then) { later.checked(then); });
             });
  }

  void checked(const std::optional<std::string>& state) {
    if (!state || *state == "waiting") return;
    // A load begun since the check was sent is checked again when it ends.
    if (webkit_web_view_is_loading(view_)) return;
    finish({});
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self) {
    static_cast<NavigationWait*>(self)->check();
  }
  static void on_view_changed(GObject*, GParamSpec*, gpointer self) { static_cast<NavigationWait*>(self)->check(); }

  // Ours failed when the failing load is of our target. A failure the view shows as an error
  // page loads that page next; one it does not (a response refused, a load cancelled) leaves the
  // marked document in place, so the failure itself has to end the wait.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer self) {
    auto* wait = static_cast<NavigationWait*>(self);
    if (failing_uri != nullptr && without_fragment(failing_uri) == without_fragment(wait->failure_address_)) {
      wait->failed_ = true;
    }
    return FALSE;
  }

  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<NavigationWait*>(self)->finish(std::unexpected(web_process_ended()));
  }

  static gboolean on_deadline(gpointer self) {
    auto* wait = static_cast<NavigationWait*>(self);
    wait->deadline_ = 0;
    wait->timed_out_ = true;
    wait->finish(std::unexpected(
        WdError{"timeout", "the page did not finish loading within " + std::to_string(wait->within_.count()) + " ms"}));
    return G_SOURCE_REMOVE;
  }

  static void on_view_gone(gpointer self, GObject*) {
    auto* wait = static_cast<NavigationWait*>(self);
    wait->view_ = nullptr;
    wait->finish(std::unexpected(main_window_gone()));
  }

  void release_view() {
    if (view_ != nullptr) g_object_weak_unref(G_OBJECT(view_), on_view_gone, this);
    view_ = nullptr;
  }

  void finish(WdResult<void> outcome) {
    if (finished_) return;
    finished_ = true;
    if (view_ != nullptr) {
      for (const gulong id : signals_) g_signal_handler_disconnect(view_, id);
      signals_.clear();
    }
    // Until the mark is answered the view is still needed (and watched) to start the navigation.
    if (mark_answered_) release_view();
    if (deadline_ != 0) g_source_remove(deadline_);
    auto keep = std::move(self_);  // lives to the end of this call
    auto done = std::move(done_);
    done(std::move(outcome));
  }

  WebKitWebView* view_;
  std::optional<std::string> target_;
  webdriver::WebViewHost::Done<void> done_;
  std::string mark_ = next_mark();
  std::string failure_address_;
  std::chrono::milliseconds within_{0};
  std::shared_ptr<NavigationWait> self_;
  std::vector<gulong> signals_;
  guint deadline_ = 0;
  bool failed_ = false;
  bool finished_ = false;
  bool mark_answered_ = false;
  bool timed_out_ = false;
};

}  // namespace

void navigate_and_wait(WebKitWebView* view, std::function<void(WebKitWebView*)> start,
                       std::optional<std::string> target, std::chrono::milliseconds within,
                       webdriver::WebViewHost::Done<void> done) {
  std::make_shared<NavigationWait>(view, std::move(target), std::move(done))->begin(std::move(start), within);
}

}  // namespace quorvane::gtk
