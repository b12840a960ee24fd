#pragma once

#include "shell/shell_builder.hpp"

namespace quorvane {

// Ends the process as the shell's exit asks: exit status, the fatal text on standard error, or a
// restart of the same program with the same arguments.
[[noreturn]] void finish_process(const ShellExit& exit);

// Waits for the helper processes a restarted program left behind (their ids come in an
// environment variable set before the restart).
void reap_previous_helpers();

}  // namespace quorvane
