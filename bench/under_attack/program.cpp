/*
 * Starts the program under test as a WebDriver server in a new process group. It gets its own data
 * folder and port 0, and the code waits until its error log names the port it bound. It then opens
 * the session the prober uses. When the object is ended or destroyed, the whole group is
 * terminated. Moving a Program hands over its pid, so only one object ends the process. RssSampler
 * polls the program's resident size every 5 ms on its own thread and keeps the highest value until
 * it is destroyed.
 */
#include "under_attack/program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <utility>
#include <vector>

#include "under_attack/wire.hpp"

extern char** environ;

namespace attack {

namespace {

using namespace std::chrono_literals;

// Reads the log from the start on every call and returns the port from the first matching line.
std::optional<std::uint16_t> port_from(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::string line;
  static const std::regex listening(R"(^webdriver listening on 127\.0\.0\.1:(\d+)$)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, listening)) return static_cast<std::uint16_t>(std::stoi(m[1].str()));
  }
  return std::nullopt;
}

std::optional<std::string> open_session(std::uint16_t port) {
  int fd = connect_loopback(port);
  if (fd < 0) return std::nullopt;
  std::string buffer;
  const auto deadline = Clock::now() + 60s;
  std::optional<Response> answer;
  if (send_all(fd, request("POST", "/session", "127.0.0.1", R"({"capabilities":{}})"), deadline)) {
    answer = read_response(fd, buffer, deadline);
  }
  close_quietly(fd);
  // A session counts only when the answer is a 200 whose body contains a sessionId.
  if (!answer || answer->status != 200) return std::nullopt;
  static const std::regex id(R"("sessionId":"([^"]+)\")");
  std::smatch m;
  if (!std::regex_search(answer->body, m, id)) return std::nullopt;
  return m[1].str();
}

}  // namespace

std::optional<Program> Program::start(const std::string& path, const std::filesystem::path& data_home) {
  std::filesystem::create_directories(data_home);
  const auto log = data_home / "program-stderr.log";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Inherited values are dropped, so the values added below are the only ones the child sees.
    if (entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("QUORVANE_WEBDRIVER_PORT=")) continue;
    env.emplace_back(entry);
  }
  env.push_back("XDG_DATA_HOME=" + data_home.string());
  env.push_back("QUORVANE_WEBDRIVER_PORT=0");
  env.push_back("QUORVANE_E2E=1");  // no guide and no update check: the server is all that is exercised

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group id of 0 makes the child the leader of a new group whose id is its own pid, so
  // kill(-pid) also reaches the processes it starts.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  Program p;
  const int rc = posix_spawn(&p.pid_, program.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    p.pid_ = -1;
    return std::nullopt;
  }
  // Up to 600 checks, 50 ms apart, which is about 30 s. Polling stops early if the child exits.
  for (int i = 0; i < 600 && p.port_ == 0 && p.alive(); ++i) {
    if (auto port = port_from(log)) p.port_ = *port;
    std::this_thread::sleep_for(50ms);
  }
  // On each early return, p is destroyed, and end() terminates the group it started.
  if (p.port_ == 0) return std::nullopt;
  auto session = open_session(p.port_);
  if (!session) return std::nullopt;
  p.session_ = *session;
  // In automation mode the page loads a second time shortly after start; let it settle.
  std::this_thread::sleep_for(2s);
  return p;
}

// The moved-from object is left with pid -1, so its destructor does nothing.
Program::Program(Program&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), port_(other.port_), session_(std::move(other.session_)) {}

Program& Program::operator=(Program&& other) noexcept {
  if (this != &other) {
    end();
    pid_ = std::exchange(other.pid_, -1);
    port_ = other.port_;
    session_ = std::move(other.session_);
  }
  return *this;
}

Program::~Program() { end(); }

bool Program::alive() {
  if (pid_ < 0) return false;
  int status = 0;
  // waitpid with WNOHANG returns 0 while the child runs. Once the child has exited, the call reaps
  // it, and later waits report ECHILD, which end() accepts.
  return ::waitpid(pid_, &status, WNOHANG) == 0;
}

double Program::rss_mib() const {
  if (pid_ < 0) return 0;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmRSS is given in kB. For example, "VmRSS: 51200 kB" gives 50 MiB.
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

void Program::end() {
  if (pid_ < 0) return;
  const pid_t group = pid_;
  ::kill(-group, SIGTERM);
  // Waits up to 100 × 50 ms, that is 5 s, for the program to exit after SIGTERM.
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) break;
    std::this_thread::sleep_for(50ms);
  }
  // Whatever of the group is left (the program itself, or web processes it started) is killed.
  ::kill(-group, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Signal 0 only tests whether any member of the group remains. Survivors are killed again for up
  // to 200 × 10 ms, that is 2 s.
  for (int i = 0; i < 200 && ::kill(-group, 0) == 0; ++i) {
    ::kill(-group, SIGKILL);
    std::this_thread::sleep_for(10ms);
  }
  pid_ = -1;
}

RssSampler::RssSampler(const Program& program) : program_(program) {
  thread_ = std::thread([this] {
    while (!stop_) {
      const double now = program_.rss_mib();
      double seen = peak_.load();
      // On failure, compare_exchange_weak reloads seen. The loop ends once the store succeeds or
      // the stored peak is already at least now, so the peak never decreases.
      while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(5ms);
    }
  });
}

RssSampler::~RssSampler() {
  // The flag must be set before joining, or the sampling loop would never end and join would block
  // forever.
  stop_ = true;
  thread_.join();
}

}  // namespace attack
