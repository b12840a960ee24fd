// The program as a process: exit status 0 after its window is closed, 101 with the fatal text when
// set-up fails.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "../support/shell_harness.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Launched {
  pid_t pid = -1;
  fs::path stderr_file;
};

// Starts the program with its own data directory; standard error goes to a file.
Launched launch(const TempDir& dir, const std::vector<std::string>& extra_env = {}) {
  Launched l;
  l.stderr_file = dir / "stderr.txt";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    if (v.starts_with("XDG_DATA_HOME=") || v.starts_with("QUORVANE_") || v.starts_with("ASAN_OPTIONS=")) continue;
    env.emplace_back(v);
  }
  env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  // The page's update check goes to a closed loopback port instead of the network.
  env.push_back("QUORVANE_UPDATER_TEST_ENDPOINT=https://127.0.0.1:9/downloads/quorvane/latest.json");
  for (const auto& e : extra_env) env.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, l.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string program = QUORVANE_APP_BINARY;
  char* argv[] = {program.data(), nullptr};
  if (posix_spawn(&l.pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) l.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return l;
}

// The exit status, or -1 when the process did not end in time (it is then killed).
int wait_exit(pid_t pid, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Asks the window to close as a window manager would (WM_DELETE_WINDOW).
bool send_close(unsigned long window_id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window_id;
  ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(display, window_id, False, NoEventMask, &ev);
  XFlush(display);
  XCloseDisplay(display);
  return sent != 0;
}

TEST(AppProcess, ClosingTheWindowEndsWithStatusZeroAfterSavingTheSettings) {
  TempDir dir;
  Launched app = launch(dir);
  ASSERT_GT(app.pid, 0);
  // Ends the program on every path out of the test: a program left running would keep the test
  // runner's output pipe open until its own time-out.
  struct KillOnExit {
    pid_t pid;
    ~KillOnExit() {
      if (kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } guard{app.pid};
  // xdotool gives up with an X error when another test's window vanishes while it walks the window
  // tree, so the search is repeated until the window shows or the time is up.
  std::string id;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (id.empty() && std::chrono::steady_clock::now() < deadline) {
    id = testing::capture("timeout 10 xdotool search --all --onlyvisible --pid " + std::to_string(app.pid) +
                          " --name '^Quorvane$' 2>/dev/null | head -n1");
    if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_FALSE(id.empty()) << testing::read_file(app.stderr_file);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // let set-up and the page's start-up finish
  ASSERT_TRUE(send_close(std::stoul(id)));
  EXPECT_EQ(wait_exit(app.pid, std::chrono::seconds(30)), 0) << testing::read_file(app.stderr_file);
  // Set-up opened "settings.json"; the store writes it again at exit.
  EXPECT_TRUE(fs::exists(dir / "data" / "com.quorvane.desktop" / "settings.json"));
}

TEST(AppProcess, UnreadableMetadataFailsSetUpWithStatus101) {
  TempDir dir;
  fs::path data = dir / "data" / "com.quorvane.desktop";
  fs::create_directories(data);
  // A regular file that cannot be read, even by root.
  fs::create_symlink("/proc/self/mem", data / "archive_meta.json");
  Launched app = launch(dir);
  ASSERT_GT(app.pid, 0);
  EXPECT_EQ(wait_exit(app.pid, std::chrono::seconds(30)), 101);
  std::string err = testing::read_file(app.stderr_file);
  EXPECT_NE(err.find("Failed to setup app: error encountered during setup hook: catalog error: meta read: "),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(data / "settings.json.tmp"));
}

}  // namespace
}  // namespace quorvane
