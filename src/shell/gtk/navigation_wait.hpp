#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/webdriver/web_view_host.hpp"

namespace quorvane::gtk {

// Starts a navigation in `view` with `start` and answers `done` once the load it started has
// finished, and never because of the load of an earlier document.
//
// The view's load signals cannot tell one navigation from another: "finished" also comes for a
// document the page wrote (document.open/write/close), for a load replaced before it committed,
// and for a load the page itself started just before; and "is loading" drops to false for a
// moment when the page navigates within its document or starts a navigation of its own, although
// ours has not yet begun. So before the load starts, the current document is marked from a script
// world of our own, which the page can neither see nor imitate (document.open keeps the document,
// and with it the mark). The navigation is over when the view is not loading and the current
// document either is another one that has loaded completely, or is the marked one now showing
// `target` (a navigation within the document: to another #fragment, or back or forward to an
// entry of the same document). This is checked anew after every change the view reports (and,
// for a document whose load is over but which is not complete yet, once it is), never on a timer.
// A load of `target` that fails ends the wait once the view is not loading.
//
// `target` is where the navigation goes; nothing for a reload, which always loads anew. The wait
// ends with "timeout" after `within`, and with an error when the page's web process ends or the
// view goes away. A navigation not yet started when the time runs out (its document was still
// being marked) is started all the same, as a slow load goes on after the time-out. Main thread
// only.
void navigate_and_wait(WebKitWebView* view, std::function<void(WebKitWebView*)> start,
                       std::optional<std::string> target, std::chrono::milliseconds within,
                       webdriver::WebViewHost::Done<void> done);

}  // namespace quorvane::gtk
