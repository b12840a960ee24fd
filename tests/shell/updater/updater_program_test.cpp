// The whole update as a user meets it: the program (a copy in a temporary directory) checks the
// test's loopback server at start, asks in its native dialog, downloads and verifies the package,
// replaces its own file and restarts into the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/base64.hpp"
#include "updater_fixture.hpp"

extern char** environ;

namespace quorvane::updater {
namespace {

using namespace quorvane::updater::testing;
using namespace std::chrono_literals;

// Output of a program (looked up on PATH), or nothing when it fails.
std::optional<std::string> output_of(const std::vector<std::string>& argv) {
  TempDir scratch;
  auto out = scratch / "out";
  std::string command;
  for (const auto& arg : argv) command += "'" + arg + "' ";
  command += "> '" + out.string() + "' 2>/dev/null </dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return read_file(out);
}

class UpdaterProgram : public UpdateServerFixture {
 protected:
  pid_t program = -1;

  void TearDown() override {
    if (program > 0 && ::waitpid(program, nullptr, WNOHANG) == 0) {
      ::kill(program, SIGKILL);
      ::waitpid(program, nullptr, 0);
    }
  }

  void start_program(const std::filesystem::path& marker) {
    std::filesystem::copy_file(QUORVANE_APP_BINARY, executable, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(dir / "home");
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "home").c_str(), 1);
    ::unsetenv("QUORVANE_E2E");
    ::setenv("QUORVANE_UPDATER_TEST_ENDPOINT", server->url("latest.json").c_str(), 1);
    ::setenv("QUORVANE_UPDATER_TEST_CA_FILE", certificate.cert.c_str(), 1);
    ::setenv("QUORVANE_UPDATER_TEST_PUBKEY", base64_encode(key.public_key_file_text()).c_str(), 1);
    ::setenv("UPDATE_MARKER", marker.c_str(), 1);
    std::string exe = executable.string();
    std::string arg = "--from-test";
    char* argv[] = {exe.data(), arg.data(), nullptr};
    ASSERT_EQ(posix_spawn(&program, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  }

  std::optional<std::string> wait_for_window(const std::string& title, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto ids = output_of({"xdotool", "search", "--name", "^" + title + "$"}); ids && !ids->empty()) {
        return ids->substr(0, ids->find('\n'));
      }
      std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
  }

  // The exit status once the process has ended, or nothing at the deadline.
  std::optional<int> wait_for_exit(std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(program, &status, WNOHANG) == program) {
        program = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }
};

TEST_F(UpdaterProgram, AcceptedUpdateReplacesTheProgramAndRestartsIntoIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under tools/with-xvfb.sh)";
  auto marker = dir / "restarted";
  // The new "program" only records that it was started, and with which arguments.
  make_tar_gz(www / "package.tar.gz", "quorvane", "#!/bin/sh\nprintf 'updated %s\\n' \"$*\" > \"$UPDATE_MARKER\"\n");
  auto signature = sign_file(key, www / "package.tar.gz");
  write_manifest(nlohmann::json{{"version", "0.2.0"},
                                {"platforms", {{"linux-x86_64", {{"url", server->url("package.tar.gz")},
                                                                 {"signature", base64_encode(signature)}}}}}}
                     .dump());
  start_program(marker);

  auto dialog = wait_for_window("Quorvane update", 90s);
  ASSERT_TRUE(dialog) << "the update question did not appear";
  // "Install & restart" is the default button.
  ASSERT_TRUE(output_of({"xdotool", "windowfocus", "--sync", *dialog}));
  ASSERT_TRUE(output_of({"xdotool", "key", "--window", *dialog, "Return"}));

  // The install replaces the file first; then the restart runs the new one.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (read_file(executable).substr(0, 2) != "#!" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(read_file(executable).substr(0, 2), "#!") << "the program was not replaced";
  auto status = wait_for_exit(60s);
  ASSERT_TRUE(status) << "the program was replaced but did not restart into the new version";
  EXPECT_EQ(*status, 0);
  ASSERT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(read_file(marker), "updated --from-test\n");
  EXPECT_EQ(std::filesystem::status(executable).permissions(), std::filesystem::status(QUORVANE_APP_BINARY).permissions());
  expect_nothing_beside_executable();
}

}  // namespace
}  // namespace quorvane::updater
