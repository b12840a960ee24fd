#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/router.hpp"

namespace quorvane::gtk {

class OpenRequest;

// The WebKit end of the command bridge: takes the script messages of every window's page to the
// router and carries each answer back to the page that asked, on the main thread. Main thread.
class PageBridge {
 public:
  explicit PageBridge(RequestRouter& router) : router_(router) {}

  // One message of `source`'s page; `message` and `reply` are the signal's own.
  void receive(const RequestSource& source, JSCValue* message, WebKitScriptMessageReply* reply);

  // The page of `window_label` is gone (its web process ended): every request it still waits for
  // is answered now with `reason`; their late answers are dropped.
  void fail_open_requests(std::string_view window_label, std::string_view reason);

  // Requests sent and not answered yet (all windows).
  size_t open_requests();

 private:
  RequestRouter& router_;
  std::vector<std::weak_ptr<OpenRequest>> open_;
};

// The envelopes the bridge script reads: {"ok":true,"value":…} and {"ok":false,"error":…}.
std::string reply_envelope(bool ok, std::string_view json_text);

}  // namespace quorvane::gtk
