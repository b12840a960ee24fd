#include "commands/dispatch.hpp"

#include <array>
#include <string_view>

#include "commands/archive_commands.hpp"
#include "commands/command_arguments.hpp"
#include "commands/e2e.hpp"
#include "commands/file_dialog_commands.hpp"
#include "compose/compose_json.hpp"
#include "shell/worker_pool.hpp"

namespace quorvane {
namespace {

void answer(CommandRequest& request, Result<ArchiveStatus> result) {
  if (!result) return request.reply.reject(app_error_to_invoke_error(std::move(result.error())));
  request.reply.resolve(serialize_archive_status(*result));
}

void answer(CommandRequest& request, Result<ComposeResult> result) {
  if (!result) return request.reply.reject(app_error_to_invoke_error(std::move(result.error())));
  request.reply.resolve(serialize_compose_result(std::move(*result)));
}

void answer(CommandRequest& request, Result<void> result) {
  if (!result) return request.reply.reject(app_error_to_invoke_error(std::move(result.error())));
  request.reply.resolve("null");
}

void run_sync(CommandRequest& request) {
  const std::string& name = request.command;
  if (name == "is_e2e_session") {
    request.reply.resolve(is_e2e_enabled() ? "true" : "false");
  } else if (name == "archive_status") {
    if (auto state = take_state(request)) answer(request, archive_status(*state));
  } else if (name == "clear_archive") {
    auto app = take_app(request);
    if (!app) return;
    if (auto state = take_state(request)) answer(request, clear_archive(*app, *state));
  } else if (name == "compose_query") {
    auto state = take_state(request);
    if (!state) return;
    if (auto query = take_text(request, "query")) answer(request, compose_query(*state, *query));
  } else if (name == "random_compose") {
    if (auto state = take_state(request)) answer(request, random_compose(*state));
  } else if (name == "import_archive_from_path") {
    auto app = take_app(request);
    if (!app) return;
    auto state = take_state(request);
    if (!state) return;
    if (auto path = take_text(request, "path")) {
      answer(request, import_archive_from_path(*app, *state, std::move(*path)));
    }
  } else if (name == "e2e_reload_frontend") {
    if (auto app = take_app(request)) answer(request, e2e_reload_frontend(*app));
  }
}

constexpr std::array<std::string_view, 7> kSyncCommands = {
    "archive_status", "clear_archive",          "compose_query",      "random_compose",
    "is_e2e_session", "import_archive_from_path", "e2e_reload_frontend"};

}  // namespace

bool dispatch_command(CommandRequest& request) {
  const std::string& name = request.command;
  if (name == "import_archive" || name == "export_archive_template") {
    CommandRequest task = std::move(request);
    if (!task.app) {
      task.reply.refuse("command " + task.command + " has no application handle");
      return true;
    }
    WorkerPool& runtime = task.app->async_runtime();
    const bool is_import = task.command == "import_archive";
    runtime.post([task = std::move(task), is_import]() mutable {
      if (is_import) {
        import_archive_future(std::move(task));
      } else {
        export_archive_template_future(std::move(task));
      }
    });
    return true;
  }
  for (std::string_view known : kSyncCommands) {
    if (name == known) {
      CommandRequest taken = std::move(request);
      run_guarded(taken, [&]() { run_sync(taken); });
      return true;
    }
  }
  return false;
}

}  // namespace quorvane
