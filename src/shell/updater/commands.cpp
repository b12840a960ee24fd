/*
 * Turns the updater's check, download and install steps into commands that return JSON. `check`
 * wraps each offer in an `UpdateResource`, stores it in the resource table and hands the page its
 * rid. The other commands find that resource again through `resource_of`. `download` stores the
 * verified package in the resource under its mutex, and `install` reads it from there.
 * `download_and_install` installs the package it fetched without storing it, and every install is
 * serialised by `install_mutex_`, while downloads run without that lock.
 */
#include "shell/updater/commands.hpp"

namespace quorvane::updater {
namespace {

// A missing text becomes JSON null, so the key is always present in the description.
nlohmann::json optional_json(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

std::uint32_t LocalUpdateResourceTable::add(std::shared_ptr<UpdateResource> resource) {
  std::lock_guard lock(mutex_);
  // Ids come from a counter that starts at 1, and each `add` takes the next value. No rid is
  // handed out as 0.
  auto rid = next_rid_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<UpdateResource> LocalUpdateResourceTable::find(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  // The shared pointer is copied out, so the caller keeps the resource alive after the lock is
  // released.
  return it == resources_.end() ? nullptr : it->second;
}

UpdaterCommands::UpdaterCommands(Updater updater, std::shared_ptr<UpdateResourceTable> resources)
    : updater_(std::move(updater)), resources_(std::move(resources)) {}

Result<nlohmann::json> UpdaterCommands::check() {
  auto offer = updater_.check();
  if (!offer) return std::unexpected(offer.error());
  // Nothing newer is offered: the answer is null and no resource is added to the table.
  if (!*offer) return nlohmann::json(nullptr);

  nlohmann::json description;
  const auto& manifest = (*offer)->manifest;
  description["currentVersion"] = (*offer)->current_version;
  description["version"] = manifest.version_text;
  description["date"] = optional_json(manifest.pub_date);
  description["body"] = optional_json(manifest.notes);
  // The offer is moved into the resource last, because `manifest` above is a reference into it.
  description["rid"] = resources_->add(std::make_shared<UpdateResource>(std::move(**offer)));
  return description;
}

Result<std::shared_ptr<UpdateResource>> UpdaterCommands::resource_of(const nlohmann::json& args) {
  auto rid = args.is_object() ? args.find("rid") : args.end();
  // `rid` must be an unsigned integer in an object. A string "3", a float 3.5 or a negative -1 is
  // refused as a missing id.
  if (!args.is_object() || rid == args.end() || !rid->is_number_unsigned()) {
    return std::unexpected(AppError::invalid("update_unknown", "missing update resource id"));
  }
  auto value = rid->get<std::uint64_t>();
  // Values above UINT32_MAX, such as 4294967296, cannot be table ids and count as unknown without
  // a lookup.
  auto resource = value <= UINT32_MAX ? resources_->find(static_cast<std::uint32_t>(value)) : nullptr;
  if (!resource) return std::unexpected(AppError::invalid("update_unknown", "no update with resource id " + rid->dump()));
  return resource;
}

Result<std::shared_ptr<const VerifiedPackage>> UpdaterCommands::fetch(const UpdateOffer& offer,
                                                                     const ProgressSink& progress) {
  std::optional<std::uint64_t> length;
  DownloadEvents events;
  events.started = [&](std::optional<std::uint64_t> content_length) {
    // The announced length is remembered so each Progress message repeats it, or gives null when
    // the server announced none.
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
  auto resource = resource_of(args);
  if (!resource) return std::unexpected(resource.error());
  auto package = fetch((*resource)->offer, progress);
  if (!package) return std::unexpected(package.error());
  // The package is stored only after a successful fetch, so a failed download leaves an earlier
  // package in place. A repeated download replaces it.
  std::lock_guard lock((*resource)->mutex);
  (*resource)->package = *package;
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> UpdaterCommands::install(const nlohmann::json& args) {
  auto resource = resource_of(args);
  if (!resource) return std::unexpected(resource.error());
  std::shared_ptr<const VerifiedPackage> package;
  {
    // The package is copied under the resource lock and the lock is released before installing, so
    // a concurrent `download` of the same rid is not held up by the install.
    std::lock_guard lock((*resource)->mutex);
    package = (*resource)->package;
  }
  if (!package) return std::unexpected(AppError::invalid("update_install", "update has not been downloaded and verified yet"));
  std::lock_guard lock(install_mutex_);
  if (auto installed = updater_.install(*package); !installed) return std::unexpected(installed.error());
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> UpdaterCommands::download_and_install(const nlohmann::json& args, const ProgressSink& progress) {
  auto resource = resource_of(args);
  if (!resource) return std::unexpected(resource.error());
  // This package is never stored in the resource, so a later `install` of the same rid still needs
  // its own `download`.
  auto package = fetch((*resource)->offer, progress);
  if (!package) return std::unexpected(package.error());
  std::lock_guard lock(install_mutex_);
  if (auto installed = updater_.install(**package); !installed) return std::unexpected(installed.error());
  return nlohmann::json(nullptr);
}

}  // namespace quorvane::updater
