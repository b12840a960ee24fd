#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "catalog/app_error.hpp"
#include "shell/updater/updater.hpp"

namespace quorvane::updater {

// Sends one progress message ({"event": "Started" | "Progress" | "Finished", "data": {...}}) to
// the page's channel.
using ProgressSink = std::function<void(const nlohmann::json& message)>;

// The four updater commands over one `Updater`, with the table of offered updates that `check`
// fills and the other commands address by `rid`. Thread-safe; blocking (network and disk).
class UpdaterCommands {
 public:
  explicit UpdaterCommands(Updater updater);

  // null when nothing newer is offered, else {rid, currentVersion, version, date, body}.
  Result<nlohmann::json> check();
  // Downloads and verifies the package of update `rid` and keeps it for `install`.
  Result<nlohmann::json> download(const nlohmann::json& args, const ProgressSink& progress);
  // Installs the package that `download` fetched and verified for update `rid`.
  Result<nlohmann::json> install(const nlohmann::json& args);
  Result<nlohmann::json> download_and_install(const nlohmann::json& args, const ProgressSink& progress);

 private:
  struct Entry {
    UpdateOffer offer;
    std::shared_ptr<const VerifiedPackage> package;
  };

  Result<Entry> entry_of(const nlohmann::json& args);
  Result<std::shared_ptr<const VerifiedPackage>> fetch(const UpdateOffer& offer, const ProgressSink& progress);

  Updater updater_;
  std::mutex mutex_;  // guards entries_ and next_rid_
  std::map<std::uint32_t, Entry> entries_;
  std::uint32_t next_rid_ = 1;
  std::mutex install_mutex_;  // one executable replacement at a time
};

}  // namespace quorvane::updater
