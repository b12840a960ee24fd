#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/app_error.hpp"
#include "shell/updater/updater.hpp"

namespace quorvane::updater {

// Sends one progress message ({"event": "Started" | "Progress" | "Finished", "data": {...}}) to
// the page's channel.
using ProgressSink = std::function<void(const nlohmann::json& message)>;

// An offered update as the page addresses it by `rid`, with its package once downloaded and verified.
struct UpdateResource {
  explicit UpdateResource(UpdateOffer o) : offer(std::move(o)) {}
  const UpdateOffer offer;
  std::mutex mutex;  // guards package
  std::shared_ptr<const VerifiedPackage> package;
};

// Where offered updates are kept between commands: the shell's resource table in the program.
class UpdateResourceTable {
 public:
  virtual ~UpdateResourceTable() = default;
  virtual std::uint32_t add(std::shared_ptr<UpdateResource> resource) = 0;
  // Nothing when no update has that id.
  virtual std::shared_ptr<UpdateResource> find(std::uint32_t rid) = 0;
};

// A table of the updater's own, for use without a shell.
class LocalUpdateResourceTable final : public UpdateResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<UpdateResource> resource) override;
  std::shared_ptr<UpdateResource> find(std::uint32_t rid) override;

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<UpdateResource>> resources_;
  std::uint32_t next_rid_ = 1;
};

// The four updater commands over one `Updater`: `check` puts an offered update in the resource
// table and the other commands address it by `rid`. Thread-safe; blocking (network and disk).
class UpdaterCommands {
 public:
  explicit UpdaterCommands(Updater updater,
                           std::shared_ptr<UpdateResourceTable> resources = std::make_shared<LocalUpdateResourceTable>());

  // null when nothing newer is offered, else {rid, currentVersion, version, date, body}.
  Result<nlohmann::json> check();
  // Downloads and verifies the package of update `rid` and keeps it for `install`.
  Result<nlohmann::json> download(const nlohmann::json& args, const ProgressSink& progress);
  // Installs the package that `download` fetched and verified for update `rid`.
  Result<nlohmann::json> install(const nlohmann::json& args);
  Result<nlohmann::json> download_and_install(const nlohmann::json& args, const ProgressSink& progress);
  // Stops a running download and every later one.
  void cancel_transfers() { updater_.cancel_transfers(); }

 private:
  Result<std::shared_ptr<UpdateResource>> resource_of(const nlohmann::json& args);
  Result<std::shared_ptr<const VerifiedPackage>> fetch(const UpdateOffer& offer, const ProgressSink& progress);

  Updater updater_;
  std::shared_ptr<UpdateResourceTable> resources_;
  std::mutex install_mutex_;  // one executable replacement at a time
};

}  // namespace quorvane::updater
