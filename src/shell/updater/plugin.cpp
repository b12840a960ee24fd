/*
 * Connects the updater to the plug-in host. init reads the "updater" settings and the package
 * version, builds an Updater, and wraps it in UpdaterCommands with a resource table backed by the
 * host. invoke accepts the four updater commands and queues each one on a SerialWorker, so
 * commands run in arrival order on one thread and answer their Reply from there. Progress events
 * go to the channel named by the call's "onEvent" argument, in the window that made the call.
 * on_exit cancels transfers and then destroys the worker, which waits for the running command.
 */
#include "shell/updater/plugin.hpp"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/app_config.hpp"
#include "shell/updater/commands.hpp"
#include "shell/updater/https_client.hpp"
#include "shell/updater/installer.hpp"
#include "shell/updater/settings.hpp"

namespace quorvane::updater {

// Runs tasks one at a time on its own thread. Destruction finishes the running task and drops the
// queued ones (their replies then answer "reply dropped").
class SerialWorker {
 public:
  SerialWorker() : thread_([this] { run(); }) {}
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  ~SerialWorker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void post(std::move_only_function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      // A task posted after shutdown has begun is dropped at once, which destroys the reply it
      // captured.
      if (stopping_) return;
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::move_only_function<void()> task;
      {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wakeups and a notify sent before the wait began.
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        // Stopping wins over queued work: pending tasks are destroyed without running, and only
        // the task already running finishes.
        if (stopping_) {
          tasks_.clear();
          return;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // The task runs outside the lock, so post can queue more work while it runs.
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> tasks_;
  bool stopping_ = false;
  // Declared last, so the mutex, condition variable and queue are constructed before the thread
  // starts run().
  std::thread thread_;
};

namespace {

// Offered updates live in the shell's resource table, so "plugin:resources|close" drops them too.
class HostResourceTable final : public UpdateResourceTable {
 public:
  explicit HostResourceTable(PluginHost& host) : host_(host) {}
  std::uint32_t add(std::shared_ptr<UpdateResource> resource) override { return host_.add_resource(std::move(resource)); }
  std::shared_ptr<UpdateResource> find(std::uint32_t rid) override { return host_.resource<UpdateResource>(rid); }

 private:
  PluginHost& host_;
};

// On success the reply is resolved with the JSON value; on failure it is rejected with the
// serialized AppError.
void answer(Reply& reply, Result<nlohmann::json> result) {
  if (result) {
    reply.resolve(std::move(*result));
  } else {
    reply.reject(serialize_app_error(result.error()));
  }
}

}  // namespace

UpdaterPlugin::UpdaterPlugin(UpdaterPluginOptions options) : options_(std::move(options)) {}

UpdaterPlugin::~UpdaterPlugin() = default;

std::expected<void, std::string> UpdaterPlugin::init(PluginHost& host) {
  const auto& config = host.config();
  auto section = config.plugin_settings.find("updater");
  if (section == config.plugin_settings.end()) return std::unexpected(std::string("updater: no settings in the configuration"));
  auto settings = updater_settings_from_json(*section);
  if (!settings) return std::unexpected("updater: " + std::string(settings.error().message()));
  auto trusted_ca_file = options_.trusted_ca_file;
#if defined(QUORVANE_UPDATER_TEST_HOOKS)
  // Test builds only: a test starts the program against its own loopback HTTPS server.
  if (const char* endpoint = std::getenv("QUORVANE_UPDATER_TEST_ENDPOINT"); endpoint && *endpoint) {
    if (!is_https_url(endpoint)) return std::unexpected(std::string("updater: the test endpoint must be an HTTPS address"));
    settings->endpoints = {endpoint};
  }
  if (const char* ca_file = std::getenv("QUORVANE_UPDATER_TEST_CA_FILE"); ca_file && *ca_file) trusted_ca_file = ca_file;
  if (const char* pubkey = std::getenv("QUORVANE_UPDATER_TEST_PUBKEY"); pubkey && *pubkey) settings->pubkey = pubkey;
#endif

  UpdaterOptions options;
  auto version = parse_semver(config.package.version.to_string());
  if (!version) return std::unexpected(std::string("updater: the package version is not a semantic version"));
  options.current_version = *version;
  options.target = current_target();
  options.executable = options_.executable;
  // Resolved now, while the link still names the file; if that fails, the install tries again.
  if (options.executable.empty()) {
    if (auto running = running_executable()) options.executable = *running;
  }
  options.trusted_ca_file = trusted_ca_file;
  auto updater = Updater::create(*settings, std::move(options));
  if (!updater) return std::unexpected("updater: " + std::string(updater.error().message()));

  // host_, commands_ and worker_ are set only after every check has passed, so a failed init
  // leaves worker_ null and invoke refuses the commands.
  host_ = &host;
  commands_ = std::make_shared<UpdaterCommands>(std::move(*updater), std::make_shared<HostResourceTable>(host));
  worker_ = std::make_unique<SerialWorker>();
  return {};
}

bool UpdaterPlugin::invoke(PluginCall& call) {
  const auto& command = call.command;
  bool known = command == "check" || command == "download" || command == "install" || command == "download_and_install";
  // Any other command returns false, and the call is left untouched.
  if (!known) return false;
  if (!worker_) {
    call.reply.refuse("updater is not initialised");
    return true;
  }

  // Without an object argument that holds "onEvent", no sink is made and progress stays empty.
  nlohmann::json channel = call.args.is_object() && call.args.contains("onEvent") ? call.args["onEvent"] : nlohmann::json();
  ProgressSink progress;
  if (!channel.is_null()) {
    progress = [host = host_, window = call.window_label, channel](const nlohmann::json& message) {
      host->send_to_channel(window, channel, message);
    };
  }
  // The task owns the arguments, progress sink and reply moved out of the call, and it shares
  // commands_, so all of these outlive this call while the task waits in the queue.
  worker_->post([commands = commands_, command, args = std::move(call.args), progress = std::move(progress),
                 reply = std::move(call.reply)]() mutable {
    if (command == "check") {
      answer(reply, commands->check());
    } else if (command == "download") {
      answer(reply, commands->download(args, progress));
    } else if (command == "install") {
      answer(reply, commands->install(args));
    } else {
      answer(reply, commands->download_and_install(args, progress));
    }
  });
  return true;
}

void UpdaterPlugin::on_exit(PluginHost& host) {
  (void)host;
  // Closing the window does not wait for a package download to finish.
  if (commands_) commands_->cancel_transfers();
  // The reset comes after the cancel because the worker's destructor joins its thread and so waits
  // for the running command.
  worker_.reset();
}

}  // namespace quorvane::updater
