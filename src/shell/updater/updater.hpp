#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "shell/updater/https_client.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/semver.hpp"
#include "shell/updater/settings.hpp"

namespace quorvane::updater {

struct UpdaterOptions {
  Semver current_version;
  std::string target;
  // The executable an install replaces; the running program's file when empty.
  std::filesystem::path executable;
  // Trust this CA bundle for all downloads instead of the system's. Only tests set it, to reach
  // their own loopback server; certificate checks stay on either way.
  std::optional<std::filesystem::path> trusted_ca_file;
  std::uint64_t max_manifest_bytes = 1024 * 1024;
  std::uint64_t max_package_bytes = 512ull * 1024 * 1024;
  std::uint64_t max_unpacked_bytes = 1024ull * 1024 * 1024;
};

// A newer version offered by the manifest, with the package for this target.
struct UpdateOffer {
  UpdateManifest manifest;
  std::string current_version;
};

// Package bytes whose signature has been checked against the update key; only the updater makes
// them, so an install can never be handed bytes that were not verified.
class VerifiedPackage {
 public:
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  friend class Updater;
  explicit VerifiedPackage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::vector<std::uint8_t> bytes_;
};

// Download progress: the announced length (if any), each chunk's length, then the end.
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

class Updater {
 public:
  static Result<Updater> create(const UpdaterSettings& settings, UpdaterOptions options);

  // The offered update when the manifest names a version newer than the current one, else none.
  // Endpoints are tried in order; the first that answers with a valid manifest decides.
  Result<std::optional<UpdateOffer>> check() const;

  // Downloads the offered package and verifies its signature; nothing is written to disk.
  Result<VerifiedPackage> download(const UpdateOffer& offer, const DownloadEvents& events) const;

  // Unpacks the executable from the package (a .tar.gz) and puts it in place of the old one.
  Result<void> install(const VerifiedPackage& package) const;

  // Stops running and later transfers (the program is ending).
  void cancel_transfers() const { cancelled_->store(true); }

  const UpdaterOptions& options() const { return options_; }

 private:
  Updater(UpdaterSettings settings, UpdaterOptions options, MinisignPublicKey key);
  HttpsOptions https_options(std::uint64_t max_bytes) const;

  UpdaterSettings settings_;
  UpdaterOptions options_;
  MinisignPublicKey key_;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quorvane::updater
