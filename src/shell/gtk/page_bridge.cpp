#include "shell/gtk/page_bridge.hpp"

#include <algorithm>

#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/main_thread.hpp"

namespace quorvane::gtk {

// One request the page waits for. Its WebKit reply and the JSC context of its message are only
// touched on the main thread; the holder is released there too, whichever thread lets go last.
class OpenRequest {
 public:
  OpenRequest(std::string window_label, WebKitScriptMessageReply* reply, JSCContext* context)
      : window_label_(std::move(window_label)),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(retain(context)) {}

  const std::string& window_label() const { return window_label_; }
  bool answered() const { return !reply_; }

  void answer(std::string_view envelope) {
    if (!reply_) return;
    // The value must live in the context WebKit made the message in: a reply built in a context
    // of our own is read by the engine against its own heap, which corrupts it.
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), std::string(envelope).c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
    reply_.reset();
    context_.reset();
  }

 private:
  std::string window_label_;
  ScriptReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
};

std::string reply_envelope(bool ok, std::string_view json_text) {
  std::string envelope = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  envelope.append(json_text).push_back('}');
  return envelope;
}

void PageBridge::receive(const RequestSource& source, JSCValue* message, WebKitScriptMessageReply* reply) {
  auto open = make_main_thread_shared(
      std::make_unique<OpenRequest>(source.window_label, reply, jsc_value_get_context(message)));
  std::erase_if(open_, [](const std::weak_ptr<OpenRequest>& r) { return r.expired(); });
  open_.push_back(open);

  // A message that is not text reaches the router as empty text, which it refuses as malformed.
  GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
  router_.route(source, text ? std::string_view(text.get()) : std::string_view(),
                [open](ReplyOutcome outcome) mutable {
                  auto deliver = [open, envelope = reply_envelope(outcome.resolved, outcome.json)] {
                    open->answer(envelope);
                  };
                  if (on_main_thread())
                    deliver();
                  else
                    post_main(std::move(deliver));  // when the loop has ended the page is gone too
                });
}

void PageBridge::fail_open_requests(std::string_view window_label, std::string_view reason) {
  const std::string envelope = reply_envelope(false, nlohmann::json(std::string(reason)).dump());
  for (auto& weak : open_)
    if (auto open = weak.lock(); open && open->window_label() == window_label) open->answer(envelope);
}

size_t PageBridge::open_requests() {
  std::erase_if(open_, [](const std::weak_ptr<OpenRequest>& r) {
    auto open = r.lock();
    return !open || open->answered();
  });
  return open_.size();
}

}  // namespace quorvane::gtk
