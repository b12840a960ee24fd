#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "shell/plugin.hpp"

namespace quorvane::updater {

class UpdaterCommands;
class SerialWorker;

// Choices the program leaves at their defaults; tests set them.
struct UpdaterPluginOptions {
  // The executable an install replaces; the running program's file when unset.
  std::filesystem::path executable;
  // Trust this CA bundle instead of the system's (a test's loopback server).
  std::optional<std::filesystem::path> trusted_ca_file;
};

// Plug-in "updater": commands check, download, install and download_and_install. Its settings are
// the "updater" section of the configuration's plug-in settings; the current version is the
// package version. Commands run one after another on a worker thread of the plug-in.
class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterPluginOptions options = {});
  ~UpdaterPlugin() override;

  std::string name() const override { return "updater"; }
  std::expected<void, std::string> init(PluginHost& host) override;
  bool invoke(PluginCall& call) override;
  void on_exit(PluginHost& host) override;

 private:
  UpdaterPluginOptions options_;
  PluginHost* host_ = nullptr;
  std::shared_ptr<UpdaterCommands> commands_;
  std::unique_ptr<SerialWorker> worker_;
};

}  // namespace quorvane::updater
