#pragma once

#include "shell/command_request.hpp"

namespace quorvane {

// The one handler of application commands. The window shell calls it on its main thread with
// every request whose name does not begin with "plugin:".
// - false: the name is none of the nine commands; the request is left untouched and unanswered,
//   and the window shell refuses it with `command_not_found_text(request.command)`;
// - true: the request has been consumed (moved from) and is answered: at once for the
//   synchronous commands, later from a worker of `app->async_runtime()` for `import_archive`
//   and `export_archive_template`.
bool dispatch_command(CommandRequest& request);

}  // namespace quorvane
