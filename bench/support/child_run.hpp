#pragma once
// Runs a benchmark's child process to its end with its standard output captured: the benchmarks
// that measure a whole process (start-up, one hostile load) read what it reports there.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "startup/probe_measures.hpp"

extern char** environ;

namespace bench {

struct ChildRun {
  std::string output;       // all the child wrote to standard output
  int status = 0;           // as waitpid reports it
  long long started_ns = 0; // probe::now_ns() just before the spawn
};

// `argv[0]` is the program's path. An empty `env` passes on this process's environment. Nothing
// when the child cannot be started.
inline std::optional<ChildRun> run_child(std::vector<std::string> argv, std::vector<std::string> env = {},
                                         bool quiet_stderr = false) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  if (quiet_stderr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  ChildRun run;
  pid_t pid = -1;
  run.started_ns = probe::now_ns();
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return std::nullopt;
  }
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

}  // namespace bench
