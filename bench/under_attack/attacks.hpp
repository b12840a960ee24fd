#pragma once
// What the attackers of the WebDriver attack benchmark do. Each runs on threads of its own, only
// against the loopback port it is given, until it is told to stop, and closes every connection it
// opened before `run` returns.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

namespace attack {

struct Target {
  std::uint16_t port = 0;
  std::string session;  // the prober's session; attackers never use it
};

struct Attack {
  const char* name;
  const char* what;
  void (*run)(const Target& target, const std::atomic<bool>& stop);
};

std::span<const Attack> attacks();

}  // namespace attack
