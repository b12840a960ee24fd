#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/command_request.hpp"
#include "shell/permissions.hpp"
#include "shell/plugin.hpp"

namespace quorvane {

class AppHandle;

// Where one page request came from.
struct RequestSource {
  std::string window_label;
  std::string origin;  // scheme://host[:port] of the page that sent it
};

using CommandHandler = std::function<bool(CommandRequest&)>;

// The one path every page request takes: parse the message, check the command against the
// permission set and the page's origin, hand it to its plug-in or to the application's command
// handler, and answer it exactly once. Nothing a page sends can end the process: an exception
// from parsing, from reading arguments or from a plug-in becomes a refusal text.
class RequestRouter {
 public:
  RequestRouter(const PermissionSet& permissions, const PluginList& plugins, CommandHandler handler,
                std::shared_ptr<AppHandle> app, std::string page_origin);

  // `answer` is called once, on whatever thread answers (a worker for the asynchronous commands).
  void route(const RequestSource& source, std::string_view message_text, Reply::Sink answer) noexcept;

 private:
  const PermissionSet& permissions_;
  const PluginList& plugins_;
  CommandHandler handler_;
  std::shared_ptr<AppHandle> app_;
  std::string page_origin_;
};

// "Command {name} failed: {reason}" — what an exception inside a request is answered with.
std::string request_failure_text(std::string_view command, std::string_view reason);

}  // namespace quorvane
