/*
 * Routes each application command by name to its handler through a fixed table, which also says
 * whether the command runs at once on the delivering thread or on a worker of the application's
 * asynchronous run time. Handlers take their arguments with the takers, call the command body and
 * pass its Result to an answer overload. That overload resolves with the serialized value or
 * rejects with the error turned into an invoke error.
 */
#include "commands/dispatch.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "commands/archive_commands.hpp"
#include "commands/command_arguments.hpp"
#include "commands/e2e.hpp"
#include "commands/file_dialog_commands.hpp"
#include "compose/compose_json.hpp"
#include "base/worker_pool.hpp"

namespace quorvane {
namespace {

void answer(CommandRequest& request, Result<ArchiveStatus> result) {
  if (!result) return request.reply.reject(JsonText{app_error_to_invoke_error(std::move(result.error()))});
  request.reply.resolve(JsonText{serialize_archive_status(*result)});
}

void answer(CommandRequest& request, Result<ComposeResult> result) {
  if (!result) return request.reply.reject(JsonText{app_error_to_invoke_error(std::move(result.error()))});
  request.reply.resolve(JsonText{serialize_compose_result(std::move(*result))});
}

void answer(CommandRequest& request, Result<void> result) {
  if (!result) return request.reply.reject(JsonText{app_error_to_invoke_error(std::move(result.error()))});
  // A void success resolves with JSON null.
  request.reply.resolve(nullptr);
}

void handle_is_e2e_session(CommandRequest& request) { request.reply.resolve(is_e2e_enabled()); }

void handle_archive_status(CommandRequest& request) {
  if (auto state = take_state(request)) answer(request, archive_status(*state));
}

void handle_clear_archive(CommandRequest& request) {
  auto app = take_app(request);
  // Returning here keeps take_state from sending a second refusal, because it also refuses when
  // the handle is missing.
  if (!app) return;
  if (auto state = take_state(request)) answer(request, clear_archive(*app, *state));
}

void handle_compose_query(CommandRequest& request) {
  auto state = take_state(request);
  if (!state) return;
  if (auto query = take_text(request, "query")) answer(request, compose_query(*state, *query));
}

void handle_random_compose(CommandRequest& request) {
  if (auto state = take_state(request)) answer(request, random_compose(*state));
}

void handle_import_archive_from_path(CommandRequest& request) {
  auto app = take_app(request);
  if (!app) return;
  auto state = take_state(request);
  if (!state) return;
  if (auto path = take_text(request, "path")) answer(request, import_archive_from_path(*app, *state, std::move(*path)));
}

void handle_e2e_reload_frontend(CommandRequest& request) {
  if (auto app = take_app(request)) answer(request, e2e_reload_frontend(*app));
}

// Synchronous commands run to completion on the thread that delivers the request; asynchronous
// ones wait for a native dialog, so they run on a worker of the application's run time.
enum class Runs { Here, OnWorker };

struct Command {
  std::string_view name;
  Runs runs;
  void (*handler)(CommandRequest&);
};

// Capture-free lambdas convert to plain function pointers, which keeps the table constexpr. They
// move the request into the by-value tasks, which guard themselves with run_guarded.
constexpr std::array<Command, 9> kCommands = {{
    {"archive_status", Runs::Here, handle_archive_status},
    {"clear_archive", Runs::Here, handle_clear_archive},
    {"compose_query", Runs::Here, handle_compose_query},
    {"random_compose", Runs::Here, handle_random_compose},
    {"import_archive", Runs::OnWorker, [](CommandRequest& r) { import_archive_future(std::move(r)); }},
    {"export_archive_template", Runs::OnWorker,
     [](CommandRequest& r) { export_archive_template_future(std::move(r)); }},
    {"is_e2e_session", Runs::Here, handle_is_e2e_session},
    {"import_archive_from_path", Runs::Here, handle_import_archive_from_path},
    {"e2e_reload_frontend", Runs::Here, handle_e2e_reload_frontend},
}};

}  // namespace

bool dispatch_command(CommandRequest& request) {
  const auto command = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const Command& c) { return c.name == request.command; });
  if (command == kCommands.end()) return false;
  // The request is moved only after a match, so an unknown name leaves it intact for the shell's
  // own refusal.
  CommandRequest taken = std::move(request);
  if (command->runs == Runs::Here) {
    run_guarded(taken, [&] { command->handler(taken); });
    return true;
  }
  // A worker needs the handle's run time, so a request without a handle is refused here instead of
  // being posted.
  if (!taken.app) {
    taken.reply.refuse("command " + taken.command + " has no application handle");
    return true;
  }
  WorkerPool& runtime = taken.app->async_runtime();
  // The posted closure owns the request; mutable lets the handler move it out when the closure
  // runs.
  runtime.post([task = std::move(taken), handler = command->handler]() mutable { handler(task); });
  return true;
}

}  // namespace quorvane
