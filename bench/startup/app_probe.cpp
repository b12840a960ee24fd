// The program's own start-up (plug-in set, context thread, shell, set-up, page) with one addition:
// when the page sends its first `archive_status`, the moment (CLOCK_MONOTONIC, ns) and the peak
// resident size of this process are written to standard output and the process ends.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "probe_measures.hpp"

#include "app/app_context.hpp"
#include "app/run.hpp"
#include "commands/dispatch.hpp"
#include "platform/posix/process.hpp"
#include "shell/assets/page_assets_embedded.hpp"

namespace {

using probe::now_ns;
using probe::peak_rss_kib;

}  // namespace

int main() {
  quorvane::ShellBuilder builder = quorvane::assemble_app_builder();
  builder.invoke_handler([](quorvane::CommandRequest& request) {
    if (request.command == "archive_status") {
      std::printf("%lld %ld\n", now_ns(), peak_rss_kib());
      std::fflush(stdout);
      _exit(0);
    }
    return quorvane::dispatch_command(request);
  });
  auto config = quorvane::build_config_on_context_thread(quorvane::generated::embedded_page_assets());
  if (!config) return 101;
  quorvane::finish_process(builder.run(std::move(*config)));
}
