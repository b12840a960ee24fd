#pragma once
// The real program with its WebDriver server on a free loopback port, in a process group of its
// own so that ending it ends its web processes too.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace attack {

class Program {
 public:
  // Starts `path` with its data in `data_home` and waits for the port it prints and for a session.
  // Nothing when it does not come up.
  static std::optional<Program> start(const std::string& path, const std::filesystem::path& data_home);

  Program(Program&& other) noexcept;
  Program& operator=(Program&& other) noexcept;
  Program(const Program&) = delete;
  ~Program();

  std::uint16_t port() const { return port_; }
  const std::string& session() const { return session_; }
  bool alive();
  // Resident size of the main process, where the server lives.
  double rss_mib() const;

  // Ends the whole process group: asked first, then killed; returns once none of it is left.
  void end();

 private:
  Program() = default;

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string session_;
};

// Samples a process's resident size every few milliseconds while it runs; `peak` since the last
// `restart`.
class RssSampler {
 public:
  explicit RssSampler(const Program& program);
  ~RssSampler();
  RssSampler(const RssSampler&) = delete;
  RssSampler& operator=(const RssSampler&) = delete;

  void restart() { peak_ = 0; }
  double peak_mib() const { return peak_.load(); }

 private:
  const Program& program_;
  std::atomic<bool> stop_{false};
  std::atomic<double> peak_{0};
  std::thread thread_;
};

}  // namespace attack
