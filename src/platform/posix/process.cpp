/*
 * Ends or restarts the process on Linux using /proc. On restart, finish_process stores the ids of
 * its child processes in QUORVANE_REAP_PIDS and execs the program with its own arguments. exec
 * keeps the process id, so those children still belong to the new image. The new image calls
 * reap_previous_helpers to read and clear the variable and collect them.
 */
#include "platform/posix/process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace quorvane {

namespace {

// /proc/self/cmdline ends every argument with NUL, including the last. A final piece without its
// NUL is still kept.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : all) {
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) args.push_back(current);
  return args;
}

// Each thread's "children" file lists child ids separated by spaces. When /proc cannot be read, ec
// is set and the list stays empty.
std::vector<pid_t> own_children() {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    pid_t pid = 0;
    while (in >> pid) pids.push_back(pid);
  }
  return pids;
}

constexpr const char* kReapVariable = "QUORVANE_REAP_PIDS";

}  // namespace

void finish_process(const ShellExit& exit) {
  if (!exit.fatal_message.empty()) std::cerr << exit.fatal_message << std::endl;
  if (exit.restart) {
    std::string pids;
    for (pid_t pid : own_children()) {
      if (!pids.empty()) pids += ',';
      pids += std::to_string(pid);
    }
    // Set even when the list is empty; 1 overwrites any earlier value.
    setenv(kReapVariable, pids.c_str(), 1);
    std::vector<std::string> args = own_arguments();
    std::vector<char*> argv;
    // execv needs mutable char*; `args` must outlive the execv call, which it does.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // exec discards stdio buffers, so pending output is written first.
    std::cout.flush();
    // After an update has renamed a new file over the program, /proc/self/exe still names the old,
    // unlinked file (" (deleted)"); exec the path so the replacement starts.
    std::string exe = "/proc/self/exe";
    std::error_code link_error;
    std::string resolved = std::filesystem::read_symlink("/proc/self/exe", link_error).string();
    constexpr std::string_view deleted_suffix = " (deleted)";
    if (!link_error && resolved.ends_with(deleted_suffix))
      exe = resolved.substr(0, resolved.size() - deleted_suffix.size());
    execv(exe.c_str(), argv.data());
    // execv returns only when it fails, with errno set.
    std::cerr << "restart failed: " << std::strerror(errno) << std::endl;
    // _Exit skips atexit handlers and static destructors after a failed exec.
    std::_Exit(101);
  }
  std::cout.flush();
  std::exit(exit.status);
}

void reap_previous_helpers() {
  const char* value = std::getenv(kReapVariable);
  if (value == nullptr) return;
  std::string list = value;
  // Cleared so the list is not inherited by anything this process starts.
  unsetenv(kReapVariable);
  std::stringstream ss(list);
  std::string item;
  std::vector<pid_t> exiting;
  while (std::getline(ss, item, ',')) {
    char* end = nullptr;
    long pid = std::strtol(item.c_str(), &end, 10);
    // Empty items, trailing junk and ids of 0 or below are skipped: "12,x,34" gives 12 and 34.
    if (end == item.c_str() || *end != '\0' || pid <= 0) continue;
    // Only our own children can be waited for; anything else is ignored.
    if (waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) == 0) exiting.push_back(static_cast<pid_t>(pid));
  }
  if (exiting.empty()) return;
  // Still exiting: a quiet thread waits for each so none is left a zombie.
  std::thread([exiting] {
    // Blocking waits, one child after another, off the main thread.
    for (pid_t pid : exiting) waitpid(pid, nullptr, 0);
  }).detach();
}

}  // namespace quorvane
