#include "shell/command_request.hpp"

namespace quorvane {

ReplyChannel& ReplyChannel::operator=(ReplyChannel&& other) noexcept {
  if (this != &other) {
    if (sink_) send({false, nlohmann::json("reply dropped").dump()});
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}

ReplyChannel::~ReplyChannel() {
  if (sink_) send({false, nlohmann::json("reply dropped").dump()});
}

void ReplyChannel::send(ReplyOutcome outcome) {
  if (!sink_) return;  // answered already: a request is answered once
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(outcome));
}

void ReplyChannel::resolve(std::string json_text) { send({true, std::move(json_text)}); }

void ReplyChannel::reject(std::string json_value_text) { send({false, std::move(json_value_text)}); }

void ReplyChannel::refuse(std::string_view text) {
  send({false, nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text += name;
  text += " not found";
  return text;
}

}  // namespace quorvane
