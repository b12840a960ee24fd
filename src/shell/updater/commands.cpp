#include "shell/updater/commands.hpp"

namespace quorvane::updater {
namespace {

nlohmann::json optional_json(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

UpdaterCommands::UpdaterCommands(Updater updater) : updater_(std::move(updater)) {}

Result<nlohmann::json> UpdaterCommands::check() {
  auto offer = updater_.check();
  if (!offer) return std::unexpected(offer.error());
  if (!*offer) return nlohmann::json(nullptr);

  nlohmann::json description;
  const auto& manifest = (*offer)->manifest;
  description["currentVersion"] = (*offer)->current_version;
  description["version"] = manifest.version_text;
  description["date"] = optional_json(manifest.pub_date);
  description["body"] = optional_json(manifest.notes);
  std::lock_guard lock(mutex_);
  auto rid = next_rid_++;
  entries_.emplace(rid, Entry{std::move(**offer), nullptr});
  description["rid"] = rid;
  return description;
}

Result<UpdaterCommands::Entry> UpdaterCommands::entry_of(const nlohmann::json& args) {
  auto rid = args.is_object() ? args.find("rid") : args.end();
  if (!args.is_object() || rid == args.end() || !rid->is_number_unsigned()) {
    return std::unexpected(AppError::invalid("update_unknown", "missing update resource id"));
  }
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid->get<std::uint32_t>());
  if (it == entries_.end() || rid->get<std::uint64_t>() > UINT32_MAX) {
    return std::unexpected(AppError::invalid("update_unknown", "no update with resource id " + rid->dump()));
  }
  return it->second;
}

Result<std::shared_ptr<const VerifiedPackage>> UpdaterCommands::fetch(const UpdateOffer& offer,
                                                                     const ProgressSink& progress) {
  std::optional<std::uint64_t> length;
  DownloadEvents events;
  events.started = [&](std::optional<std::uint64_t> content_length) {
    length = content_length;
    if (progress) progress({{"event", "Started"}, {"data", {{"contentLength", content_length ? nlohmann::json(*content_length) : nlohmann::json(nullptr)}}}});
  };
  events.progress = [&](std::size_t chunk) {
    if (progress) {
      progress({{"event", "Progress"},
                {"data", {{"chunkLength", chunk}, {"contentLength", length ? nlohmann::json(*length) : nlohmann::json(nullptr)}}}});
    }
  };
  events.finished = [&] {
    if (progress) progress({{"event", "Finished"}});
  };
  auto package = updater_.download(offer, events);
  if (!package) return std::unexpected(package.error());
  return std::make_shared<const VerifiedPackage>(std::move(*package));
}

Result<nlohmann::json> UpdaterCommands::download(const nlohmann::json& args, const ProgressSink& progress) {
  auto entry = entry_of(args);
  if (!entry) return std::unexpected(entry.error());
  auto package = fetch(entry->offer, progress);
  if (!package) return std::unexpected(package.error());
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(args["rid"].get<std::uint32_t>()); it != entries_.end()) it->second.package = *package;
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> UpdaterCommands::install(const nlohmann::json& args) {
  auto entry = entry_of(args);
  if (!entry) return std::unexpected(entry.error());
  if (!entry->package) {
    return std::unexpected(AppError::invalid("update_install", "update has not been downloaded and verified yet"));
  }
  std::lock_guard lock(install_mutex_);
  if (auto installed = updater_.install(*entry->package); !installed) return std::unexpected(installed.error());
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> UpdaterCommands::download_and_install(const nlohmann::json& args, const ProgressSink& progress) {
  auto entry = entry_of(args);
  if (!entry) return std::unexpected(entry.error());
  auto package = fetch(entry->offer, progress);
  if (!package) return std::unexpected(package.error());
  std::lock_guard lock(install_mutex_);
  if (auto installed = updater_.install(**package); !installed) return std::unexpected(installed.error());
  return nlohmann::json(nullptr);
}

}  // namespace quorvane::updater
