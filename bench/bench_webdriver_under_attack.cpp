// The WebDriver server of the real program under attack from loopback clients. While each attack
// runs, two prompt clients each send one command every 100 ms on a kept connection and count the
// commands answered 200 on their first try, and their latency: one writes each request whole (it
// asks for the session's title), the other writes a POST's head and then its body 2 ms later. The
// program's resident size is sampled meanwhile and again once the attack has stopped. Runs itself
// under a private X server. One line per attack:
//   webdriver_under_attack attack=<name> first_try=<%> p99_ms=<ms> split_first_try=<%> split_p99_ms=<ms>
//                          rss_peak_mib=<MiB> rss_after_mib=<MiB> rss_growth_mib=<peak over idle> alive=<yes|no>
// (`split_` for the client writing head and body apart) and a summary line with the worst of each
// and whether every attack met the goals (99 % first try for both clients, the program alive,
// growth within the body budget and 64 MiB). QUORVANE_BENCH_ATTACK=<name> runs one attack only.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/private_x_server.hpp"
#include "under_attack/attacks.hpp"
#include "under_attack/program.hpp"
#include "under_attack/wire.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using attack::Clock;

constexpr auto kAttackTime = 12s;
constexpr auto kCommandEvery = 100ms;
constexpr auto kAnswerWithin = 5s;
constexpr auto kHeadToBody = 2ms;
constexpr double kBodyBudgetMib = 32;  // HttpLimits::max_buffered_body_bytes
constexpr double kFirstTryGoal = 99.0;

struct ProbeResult {
  int tries = 0;
  int first_try_ok = 0;
  std::vector<double> latency_ms;  // every first try, a failure counting as the time it took
};

// How a prompt client writes its command.
enum class Writes {
  whole,            // the whole request in one write
  head_then_body,   // a POST's head, then its body 2 ms later, as some client libraries send it
};

// The prompt client: one command every 100 ms on one kept connection, opened again only after a
// failed try (the retry is not counted). Written whole, it asks for the session's title; written
// in two parts, it sets the session's script time-out to the value it already has.
ProbeResult probe(const attack::Target& target, Writes writes, const std::atomic<bool>& stop) {
  ProbeResult result;
  const std::string host = "127.0.0.1:" + std::to_string(target.port);
  const std::string command =
      writes == Writes::whole
          ? attack::request("GET", "/session/" + target.session + "/title", host)
          : attack::request("POST", "/session/" + target.session + "/timeouts", host, R"({"script":30000})");
  const std::size_t first_write = writes == Writes::whole ? command.size() : command.find("\r\n\r\n") + 4;
  int fd = -1;
  std::string buffer;
  auto next = Clock::now();
  while (!stop) {
    next += kCommandEvery;
    std::this_thread::sleep_until(next);
    if (fd < 0) {
      fd = attack::connect_loopback(target.port, kAnswerWithin);
      buffer.clear();
    }
    const auto started = Clock::now();
    const auto deadline = started + kAnswerWithin;
    std::optional<attack::Response> answer;
    bool sent = fd >= 0 && attack::send_all(fd, std::string_view(command).substr(0, first_write), deadline);
    if (sent && first_write < command.size()) {
      std::this_thread::sleep_for(kHeadToBody);
      sent = attack::send_all(fd, std::string_view(command).substr(first_write), deadline);
    }
    if (sent) answer = attack::read_response(fd, buffer, deadline);
    result.latency_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    ++result.tries;
    if (answer && answer->status == 200) ++result.first_try_ok;
    if (!answer || answer->status != 200 || answer->closes) attack::close_quietly(fd);
    if (next < Clock::now() - 1s) next = Clock::now();
  }
  attack::close_quietly(fd);
  return result;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

bool answers_status(std::uint16_t port) {
  int fd = attack::connect_loopback(port, 2s);
  if (fd < 0) return false;
  std::string buffer;
  const auto deadline = Clock::now() + 5s;
  std::optional<attack::Response> answer;
  if (attack::send_all(fd, attack::request("GET", "/status", "127.0.0.1"), deadline)) {
    answer = attack::read_response(fd, buffer, deadline);
  }
  attack::close_quietly(fd);
  return answer && answer->status == 200;
}

struct Line {
  double first_try = 0;  // the client writing whole requests
  double p99_ms = 0;
  double split_first_try = 0;  // the client writing head and body apart
  double split_p99_ms = 0;
  double rss_peak = 0;
  double rss_after = 0;
  double growth = 0;
  bool alive = false;
};

double first_try_percent(const ProbeResult& r) { return r.tries == 0 ? 0 : 100.0 * r.first_try_ok / r.tries; }

// Runs `run` (or nothing) against the program while both prompt clients probe it.
Line measure(attack::Program& program, double idle_mib, void (*run)(const attack::Target&, const std::atomic<bool>&)) {
  const attack::Target target{program.port(), program.session()};
  attack::RssSampler sampler(program);
  std::atomic<bool> stop_attack{false};
  std::atomic<bool> stop_probe{false};
  std::thread attacker;
  if (run != nullptr) attacker = std::thread([&] { run(target, stop_attack); });
  std::this_thread::sleep_for(500ms);  // the attack is under way before the first command
  ProbeResult whole;
  ProbeResult split;
  std::thread whole_prober([&] { whole = probe(target, Writes::whole, stop_probe); });
  std::thread split_prober([&] { split = probe(target, Writes::head_then_body, stop_probe); });
  std::this_thread::sleep_for(kAttackTime);
  stop_probe = true;
  whole_prober.join();
  split_prober.join();
  stop_attack = true;
  if (attacker.joinable()) attacker.join();
  Line line;
  line.rss_peak = sampler.peak_mib();
  std::this_thread::sleep_for(3s);  // drains and time-outs run out
  line.rss_after = program.rss_mib();
  line.growth = line.rss_peak - idle_mib;
  line.first_try = first_try_percent(whole);
  line.p99_ms = percentile(whole.latency_ms, 99);
  line.split_first_try = first_try_percent(split);
  line.split_p99_ms = percentile(split.latency_ms, 99);
  line.alive = program.alive() && answers_status(program.port());
  return line;
}

void print(const char* name, const Line& l) {
  std::printf(
      "webdriver_under_attack attack=%s first_try=%.1f%% p99_ms=%.1f split_first_try=%.1f%% split_p99_ms=%.1f "
      "rss_peak_mib=%.1f rss_after_mib=%.1f rss_growth_mib=%.1f alive=%s\n",
      name, l.first_try, l.p99_ms, l.split_first_try, l.split_p99_ms, l.rss_peak, l.rss_after, l.growth,
      l.alive ? "yes" : "no");
  std::fflush(stdout);
}

}  // namespace

int main() {
  if (!bench::under_private_x_server("bench_webdriver_under_attack", QUORVANE_SOURCE_DIR)) return 1;
  const fs::path scratch = fs::temp_directory_path() / ("quorvane-bench-attack-" + std::to_string(getpid()));
  int run_number = 0;
  auto start = [&]() { return attack::Program::start(QUORVANE_PROGRAM, scratch / std::to_string(++run_number)); };
  auto program = start();
  if (!program) {
    std::fprintf(stderr, "bench_webdriver_under_attack: the program did not come up with a session\n");
    fs::remove_all(scratch);
    return 1;
  }
  // The attackers hold many sockets; the program keeps the limit it was started with.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }

  double idle_mib = program->rss_mib();
  const Line quiet = measure(*program, idle_mib, nullptr);
  print("none", quiet);
  Line worst{100, 0, 100, 0, 0, 0, 0, true};
  bool goals_met = true;
  // QUORVANE_BENCH_ATTACK=<name> runs that attack alone.
  const char* only = std::getenv("QUORVANE_BENCH_ATTACK");
  for (const auto& a : attack::attacks()) {
    if (only != nullptr && std::string_view(only) != a.name) continue;
    if (!program || !program->alive()) {
      program.reset();
      program = start();
      if (!program) {
        std::fprintf(stderr, "bench_webdriver_under_attack: the program did not come up again\n");
        break;
      }
      idle_mib = program->rss_mib();
    }
    const Line line = measure(*program, idle_mib, a.run);
    print(a.name, line);
    worst.first_try = std::min(worst.first_try, line.first_try);
    worst.p99_ms = std::max(worst.p99_ms, line.p99_ms);
    worst.split_first_try = std::min(worst.split_first_try, line.split_first_try);
    worst.split_p99_ms = std::max(worst.split_p99_ms, line.split_p99_ms);
    worst.growth = std::max(worst.growth, line.growth);
    worst.alive = worst.alive && line.alive;
    goals_met = goals_met && line.first_try >= kFirstTryGoal && line.split_first_try >= kFirstTryGoal && line.alive &&
                line.growth <= kBodyBudgetMib + 64;
  }
  if (program) program->end();
  fs::remove_all(scratch);
  std::printf(
      "webdriver_under_attack summary worst_first_try=%.1f%% worst_p99_ms=%.1f worst_split_first_try=%.1f%% "
      "worst_split_p99_ms=%.1f idle_rss_mib=%.1f worst_rss_growth_mib=%.1f growth_allowed_mib=%.0f all_alive=%s "
      "goals=%s\n",
      worst.first_try, worst.p99_ms, worst.split_first_try, worst.split_p99_ms, idle_mib, worst.growth, kBodyBudgetMib + 64, worst.alive ? "yes" : "no",
      goals_met ? "met" : "missed");
  return 0;
}
