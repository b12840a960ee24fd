#pragma once

#include <expected>
#include <string>

#include "shell/app_config.hpp"
#include "shell/shell_builder.hpp"

namespace quorvane {

inline constexpr const char* kContextThreadName = "app-context";
inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Steps 1 to 4 of start-up: the builder with the five ordinary plug-ins in order, the two WebDriver
// plug-ins when the port variable is present, the setup step and the command handler.
ShellBuilder assemble_app_builder();

// Steps 5 and 6: the configuration built on the named 8 MiB context thread. The error is the fatal
// text for standard error.
std::expected<AppConfig, std::string> build_config_on_context_thread(PageAssetTable assets);

// Start-up: never returns; the process ends inside the shell or on a fatal path (status 101).
[[noreturn]] void run();

// The program's entry point.
[[noreturn]] void app_main();

}  // namespace quorvane
