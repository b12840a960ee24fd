/*
 * Tests the updater plugin through the host interface the shell gives it. RecordingHost stubs that
 * interface, keeping the messages sent to page channels and a table of resources under one mutex.
 * The fixture gives the host settings that point at the loopback update server, then starts the
 * plugin with the fixture's executable and certificate. `call` turns the asynchronous invoke into
 * a blocking call by fulfilling a promise from the reply, and splits resolved values from
 * rejections. A `check` keeps the offered update in the resource table and answers its rid, which
 * the download, install and download_and_install commands then take.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>
#include <typeindex>
#include <mutex>

#include "base/base64.hpp"
#include "shell/app_config.hpp"
#include "shell/updater/plugin.hpp"
#include "updater_fixture.hpp"

namespace quorvane::updater {
namespace {

using namespace quorvane::updater::testing;

// The parts of the shell the updater uses: its configuration and the page's channels.
class RecordingHost : public PluginHost {
 public:
  // Returned by config(); tests fill in the version and the updater settings before init.
  AppConfig app_config;
  // Guards channel_messages and resources, which the plugin's calls append to and read.
  std::mutex mutex;
  // Kept in the order sent.
  std::vector<std::pair<nlohmann::json, nlohmann::json>> channel_messages;  // channel, message

  // The updater needs no app handle, window or event here; these answer empty.
  std::shared_ptr<AppHandle> app() override { return nullptr; }
  const AppConfig& config() const override { return app_config; }
  std::vector<std::shared_ptr<ShellWindow>> windows() override { return {}; }
  std::shared_ptr<ShellWindow> window(std::string_view) override { return nullptr; }
  void emit_event(std::string_view, const nlohmann::json&, std::optional<std::string>) override {}
  bool send_to_channel(std::string_view window, const nlohmann::json& channel, const nlohmann::json& message) override {
    // Every call in these tests names the "main" window, so messages must go back to it.
    EXPECT_EQ(window, "main");
    std::lock_guard lock(mutex);
    channel_messages.emplace_back(channel, message);
    return true;
  }
  // rid → the value and the type it was added under.
  std::map<std::uint32_t, std::pair<std::shared_ptr<void>, std::type_index>> resources;
  std::uint32_t add_resource(std::shared_ptr<void> value, std::type_index type) override {
    std::lock_guard lock(mutex);
    // The first rid is 100, then 101 and so on while nothing is closed.
    auto rid = static_cast<std::uint32_t>(resources.size() + 100);
    resources.emplace(rid, std::make_pair(std::move(value), type));
    return rid;
  }
  std::shared_ptr<void> resource(std::uint32_t rid, std::type_index type) override {
    std::lock_guard lock(mutex);
    auto it = resources.find(rid);
    // A rid added under another type answers null, like an unknown rid.
    return it != resources.end() && it->second.second == type ? it->second.first : nullptr;
  }
  bool close_resource(std::uint32_t rid) override {
    std::lock_guard lock(mutex);
    // True only when the rid was present.
    return resources.erase(rid) > 0;
  }
  // Listeners, exit and restart are not exercised.
  std::uint32_t add_listener(std::string, std::string, std::uint32_t) override { return 0; }
  void remove_listener(std::string_view, std::uint32_t) override {}
  void request_exit(int) override {}
  void request_restart() override {}
};

// The test hooks may be set in the environment the tests run in; these tests choose their own.
void clear_test_hooks() {
  // The environment variables the updater reads as test hooks.
  for (const char* name : {"QUORVANE_UPDATER_TEST_ENDPOINT", "QUORVANE_UPDATER_TEST_CA_FILE", "QUORVANE_UPDATER_TEST_PUBKEY"}) {
    ::unsetenv(name);
  }
}

// Each test starts with the plugin already initialised against the loopback server.
class UpdaterPluginTest : public UpdateServerFixture {
 protected:
  RecordingHost host;
  std::unique_ptr<UpdaterPlugin> plugin;

  void SetUp() override {
    // The base fixture's server and keys must exist before the settings below name them.
    UpdateServerFixture::SetUp();
    // A hook left in the environment would override the settings below.
    clear_test_hooks();
    // 0.1.10 is the running version that offers are judged against.
    host.app_config.package.version = quorvane::SemanticVersion{0, 1, 10};
    host.app_config.plugin_settings["updater"] = {{"endpoints", {server->url("latest.json")}},
                                                  {"pubkey", base64_encode(key.public_key_file_text())},
                                                  {"windows", {{"installMode", "passive"}}}};
    // The fixture's certificate lets the plugin trust the loopback server.
    plugin = std::make_unique<UpdaterPlugin>(UpdaterPluginOptions{executable, certificate.cert});
    auto initialised = plugin->init(host);
    // init's error is a text.
    ASSERT_TRUE(initialised) << initialised.error();
  }

  // Invokes a command and waits for its answer.
  std::expected<nlohmann::json, nlohmann::json> call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    std::promise<ReplyOutcome> answer;
    auto future = answer.get_future();
    // Command, arguments, calling window, and a reply that hands the outcome to the promise.
    PluginCall c{command, std::move(args), "main",
                 Reply([&answer](ReplyOutcome outcome) { answer.set_value(std::move(outcome)); })};
    // invoke answers false for a command it does not take, as the "restart" call below shows.
    EXPECT_TRUE(plugin->invoke(c));
    // Blocks until the plugin replies, from whichever thread it replies on.
    const ReplyOutcome outcome = future.get();
    // The outcome's JSON comes as text; `resolved` says whether it is the value or the rejection.
    auto value = nlohmann::json::parse(outcome.json);
    if (!outcome.resolved) return std::unexpected(std::move(value));
    return value;
  }
};

TEST_F(UpdaterPluginTest, CheckThenDownloadAndInstallReportsProgressOnTheChannel) {
  publish("0.2.0");
  auto description = call("check");
  ASSERT_TRUE(description) << description.error();
  ASSERT_TRUE(description->is_object());
  EXPECT_EQ((*description)["version"], "0.2.0");
  EXPECT_EQ((*description)["currentVersion"], "0.1.10");
  EXPECT_EQ((*description)["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ((*description)["body"], "Release 0.2.0");
  // The rid is an unsigned number naming the update in the host's resource table.
  ASSERT_TRUE((*description)["rid"].is_number_unsigned());
  // The update is kept in the shell's resource table.
  EXPECT_TRUE(host.resources.contains((*description)["rid"].get<std::uint32_t>()));

  // The channel object is passed as onEvent, and the host gets it back with each message.
  nlohmann::json channel = {{"__channel__", 7}};
  auto done = call("download_and_install", {{"rid", (*description)["rid"]}, {"onEvent", channel}});
  ASSERT_TRUE(done) << done.error();
  // A completed download_and_install resolves with null.
  EXPECT_TRUE(done->is_null());
  EXPECT_EQ(read_file(executable), new_program("0.2.0"));

  auto size = std::filesystem::file_size(www / "package.tar.gz");
  // At least Started, one Progress and Finished.
  ASSERT_GE(host.channel_messages.size(), 3u);
  EXPECT_EQ(host.channel_messages.front().first, channel);
  // Started carries the package size as contentLength.
  EXPECT_EQ(host.channel_messages.front().second, (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", size}}}}));
  EXPECT_EQ(host.channel_messages.back().second, (nlohmann::json{{"event", "Finished"}}));
  std::uint64_t received = 0;
  // Every message between the first and the last is Progress, with the same contentLength and its
  // own chunkLength; the chunk lengths add up to the file size.
  for (std::size_t i = 1; i + 1 < host.channel_messages.size(); ++i) {
    const auto& message = host.channel_messages[i].second;
    ASSERT_EQ(message["event"], "Progress");
    EXPECT_EQ(message["data"]["contentLength"], size);
    received += message["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, size);
}

TEST_F(UpdaterPluginTest, DownloadThenInstallInstallsOnlyTheVerifiedPackage) {
  publish("0.2.0");
  auto description = call("check");
  ASSERT_TRUE(description && description->is_object());
  nlohmann::json rid = {{"rid", (*description)["rid"]}};

  // Install before any download is refused with this message, and the rid stays usable.
  auto early = call("install", rid);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error()["message"], "update has not been downloaded and verified yet");

  // Download alone verifies and keeps the package without touching the executable.
  ASSERT_TRUE(call("download", rid));
  EXPECT_EQ(read_file(executable), old_program);
  // Changing the server's file after the download cannot reach the install.
  make_tar_gz(www / "package.tar.gz", "quorvane", "#!/bin/sh\necho evil\n");
  // A `bytes` argument is passed, yet what gets installed is the verified 0.2.0 package kept from
  // the download.
  auto installed = call("install", {{"rid", (*description)["rid"]}, {"bytes", {1, 2, 3}}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(executable), new_program("0.2.0"));
}

TEST_F(UpdaterPluginTest, FailuresAnswerErrorRecordsAndLeaveTheExecutable) {
  // Publishing the running version makes check resolve with null.
  publish("0.1.10");
  auto nothing = call("check");
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->is_null());

  // A package signed by the other key is still offered, then refused when it is downloaded.
  publish("0.2.0", Published{.signer = &other_key});
  auto description = call("check");
  ASSERT_TRUE(description && description->is_object());
  auto failed = call("download_and_install", {{"rid", (*description)["rid"]}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error()["code"], "update_signature");
  expect_executable_unchanged();

  // A closed resource is gone for the updater too.
  ASSERT_TRUE(host.close_resource((*description)["rid"].get<std::uint32_t>()));
  // A missing rid, a rid never issued, a rid given as a string, the closed rid and a number past
  // the 32-bit range all answer update_unknown.
  for (const auto& args : {nlohmann::json::object(), nlohmann::json{{"rid", 999}}, nlohmann::json{{"rid", "1"}},
                           nlohmann::json{{"rid", (*description)["rid"]}}, nlohmann::json{{"rid", 4294967396ull}}}) {
    auto unknown = call("download_and_install", args);
    ASSERT_FALSE(unknown) << args;
    EXPECT_EQ(unknown.error()["code"], "update_unknown");
  }

  // An unfinished manifest: the rejection is the full error record, with a null suggestion.
  write_manifest("{");
  auto broken = call("check");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), (nlohmann::json{{"code", "update_manifest"}, {"message", "update manifest is not valid JSON"}, {"suggestion", nullptr}}));
  expect_executable_unchanged();

  PluginCall other{"restart", nlohmann::json::object(), "main", Reply()};
  // A command the plugin does not take.
  EXPECT_FALSE(plugin->invoke(other));
}

TEST_F(UpdaterPluginTest, TestBuildsCanPointTheConfiguredUpdaterAtALoopbackServer) {
#if !defined(QUORVANE_UPDATER_TEST_HOOKS)
  // Without the hooks compiled in, the environment variables mean nothing, so the test is skipped.
  GTEST_SKIP() << "built without the updater's test hooks";
#else
  publish("0.2.0");
  RecordingHost configured;
  configured.app_config.package.version = quorvane::SemanticVersion{0, 1, 10};
  // The shipped settings with only the key swapped for the test key, so the endpoint can only come
  // from the hook.
  configured.app_config.plugin_settings["updater"] = configured_updater_settings_json();
  configured.app_config.plugin_settings["updater"]["pubkey"] = base64_encode(key.public_key_file_text());
  ::setenv("QUORVANE_UPDATER_TEST_ENDPOINT", server->url("latest.json").c_str(), 1);
  ::setenv("QUORVANE_UPDATER_TEST_CA_FILE", certificate.cert.c_str(), 1);
  // No certificate is passed, so trust in the loopback server rests on the CA-file hook.
  plugin = std::make_unique<UpdaterPlugin>(UpdaterPluginOptions{executable, std::nullopt});
  auto initialised = plugin->init(configured);
  // The hooks are removed right after init, and the check below still reaches the loopback server,
  // so init has already taken their values.
  clear_test_hooks();
  ASSERT_TRUE(initialised) << initialised.error();
  auto description = call("check");
  ASSERT_TRUE(description) << description.error();
  EXPECT_EQ((*description)["version"], "0.2.0");
#endif
}

TEST(UpdaterPluginInit, RefusesMissingOrUnsafeSettings) {
  clear_test_hooks();
  RecordingHost host;
  host.app_config.package.version = quorvane::SemanticVersion{0, 1, 10};
  // Default-constructed: no executable or certificate given.
  UpdaterPlugin plugin;
  // With no updater section, the error names the missing settings.
  EXPECT_EQ(plugin.init(host).error(), "updater: no settings in the configuration");

  host.app_config.plugin_settings["updater"] = configured_updater_settings_json();
  host.app_config.plugin_settings["updater"]["endpoints"] = {"http://updates.example.test/downloads/quorvane/latest.json"};
  // The endpoint check's message comes prefixed with "updater: ".
  EXPECT_EQ(plugin.init(host).error(), "updater: updater endpoints must be HTTPS addresses");

  host.app_config.plugin_settings["updater"] = configured_updater_settings_json();
  // The shipped settings start the plugin; no request is needed for init to succeed.
  EXPECT_TRUE(plugin.init(host));
}

}  // namespace
}  // namespace quorvane::updater
