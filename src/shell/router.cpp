#include "shell/router.hpp"

#include <algorithm>
#include <exception>
#include <mutex>

#include "shell/page_message.hpp"

namespace quorvane {
namespace {

// Shared by everything that may answer one request (its reply, the router's guard); the first
// answer wins and the rest are dropped.
class AnswerOnce {
 public:
  explicit AnswerOnce(Reply::Sink sink) : sink_(std::move(sink)) {}
  void send(ReplyOutcome outcome) {
    Reply::Sink sink;
    {
      std::lock_guard lock(mutex_);
      sink = std::move(sink_);
      sink_ = nullptr;
    }
    if (sink) sink(std::move(outcome));
  }
  void refuse(std::string_view text) { send({false, reply_json_text(nlohmann::json(std::string(text)))}); }

 private:
  std::mutex mutex_;
  Reply::Sink sink_;
};

using Answer = std::shared_ptr<AnswerOnce>;

Reply reply_to(const Answer& answer) {
  return Reply([answer](ReplyOutcome outcome) { answer->send(std::move(outcome)); });
}

}  // namespace

std::string request_failure_text(std::string_view command, std::string_view reason) {
  std::string text = "Command ";
  text.append(command).append(" failed: ").append(reason);
  return text;
}

RequestRouter::RequestRouter(const PermissionSet& permissions, const PluginList& plugins, CommandHandler handler,
                             std::shared_ptr<AppHandle> app, std::string page_origin)
    : permissions_(permissions),
      plugins_(plugins),
      handler_(std::move(handler)),
      app_(std::move(app)),
      page_origin_(std::move(page_origin)) {}

namespace {

// Runs `step`; an exception it throws is answered with the failure text. The step's own replies
// are still alive while that answer is sent, so it is the one the page sees (not the
// "reply dropped" of a reply destroyed by the unwinding).
template <class Step>
void guarded(const Answer& answer, const std::string& command, Step&& step) noexcept {
  try {
    step();
  } catch (const std::exception& e) {
    answer->refuse(request_failure_text(command, e.what()));
  } catch (...) {
    answer->refuse(request_failure_text(command, "unknown error"));
  }
}

}  // namespace

void RequestRouter::route(const RequestSource& source, std::string_view message_text,
                          Reply::Sink sink) noexcept {
  Answer answer;
  try {
    answer = std::make_shared<AnswerOnce>(std::move(sink));
  } catch (...) {
    return;  // out of memory before anything could be answered; the sink answers "dropped"
  }
  std::string command;
  guarded(answer, command, [&] {
    auto message = parse_page_message(message_text);
    if (!message) return answer->refuse(message.error());
    command = std::move(message->command);
    const bool local = source.origin == page_origin_;

    if (is_plugin_command(command)) {
      if (!permissions_.allows(command, source.window_label, local)) return answer->refuse(acl_refusal_text(command));
      std::string_view rest = std::string_view(command).substr(std::string_view("plugin:").size());
      const size_t bar = rest.find('|');
      const std::string_view plugin_name = rest.substr(0, bar);
      const auto found = std::ranges::find_if(plugins_, [&](const auto& p) { return p->name() == plugin_name; });
      Plugin* target = found == plugins_.end() ? nullptr : found->get();
      if (target == nullptr) return answer->refuse("plugin " + std::string(plugin_name) + " not found");
      // A plug-in command takes JSON arguments only; a bytes payload gives it none.
      nlohmann::json* args = std::get_if<nlohmann::json>(&message->payload);
      PluginCall call{bar == std::string_view::npos ? std::string() : std::string(rest.substr(bar + 1)),
                      args != nullptr ? std::move(*args) : nlohmann::json::object(), source.window_label,
                      reply_to(answer)};
      guarded(answer, command, [&] {
        if (!target->invoke(call)) call.reply.refuse(command_not_found_text(command));
      });
      return;
    }

    if (!local) return answer->refuse("Command " + command + " not allowed from origin " + source.origin);
    CommandRequest request;
    request.command = command;
    request.payload = std::move(message->payload);
    request.window_label = source.window_label;
    request.app = app_;
    request.reply = reply_to(answer);
    guarded(answer, command, [&] {
      if (!handler_ || !handler_(request)) request.reply.refuse(command_not_found_text(command));
    });
  });
}

}  // namespace quorvane
