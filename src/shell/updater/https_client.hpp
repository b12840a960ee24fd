#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.hpp"

namespace quorvane::updater {

struct HttpsOptions {
  // Bodies longer than this are refused, whether announced by Content-Length or not.
  std::uint64_t max_bytes = 1024 * 1024;
  std::chrono::seconds connect_timeout{15};
  // A transfer slower than one byte per second for this long is abandoned.
  std::chrono::seconds stall_timeout{30};
  // Zero means no limit on the whole transfer.
  std::chrono::seconds total_timeout{0};
  // Trust this CA bundle instead of the system's; certificate and host checks stay on.
  std::optional<std::filesystem::path> ca_file;
  std::string user_agent;
  // When set and true, a running transfer stops with an error.
  std::shared_ptr<const std::atomic<bool>> cancelled;
};

// Called as the body arrives: once with the announced length (if any) before the first chunk,
// then once per chunk with its length.
struct TransferObserver {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
};

// GET over HTTPS only: plain HTTP, other schemes and redirects to anything but HTTPS are refused;
// an HTTP error status, a cut-off body and an oversized body are errors.
Result<std::vector<std::uint8_t>> https_get(const std::string& url, const HttpsOptions& options,
                                            const TransferObserver* observer = nullptr);

bool is_https_url(std::string_view url);

}  // namespace quorvane::updater
