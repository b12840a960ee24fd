/*
 * Drives the updater end to end against the loopback HTTPS server of UpdateServerFixture, which
 * publishes a manifest and a signed package under `www` and holds the executable, the signing keys
 * and the server. Each test builds an Updater with `updater()`, sometimes with other settings, and
 * follows the order the Updater needs: `check` first, then `download` of the offer that check
 * returned, then `install` of the package that download produced. Passing tests compare offers,
 * progress callbacks and the replaced file. Failing tests compare the error's code and the start
 * of its message, then check that the executable still holds the old program.
 */
#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

#include "base/base64.hpp"
#include "shell/updater/https_client.hpp"
#include "updater_fixture.hpp"

namespace quorvane::updater {
namespace {

using namespace quorvane::updater::testing;

class UpdaterFlow : public UpdateServerFixture {
 protected:
  // Check, download and install; the first failing step's error.
  Result<void> update_with(const Updater& u) {
    // `check` yields a Result holding an optional offer: a failed Result is an error, an empty
    // optional means nothing newer is published.
    auto offer = u.check();
    if (!offer) return std::unexpected(offer.error());
    // A check that succeeds without an offer is still turned into an error here, so success of the
    // whole flow always means a package was installed.
    if (!*offer) return std::unexpected(AppError::invalid("test", "nothing offered"));
    // Empty events: no progress callbacks are run.
    auto package = u.download(**offer, {});
    if (!package) return std::unexpected(package.error());
    // Install receives the package value that download produced, not a path to a file.
    return u.install(*package);
  }
};

TEST_F(UpdaterFlow, NothingNewerIsOffered) {
  // The running program is 0.1.10, so each of these is equal or lower. 0.1.9 must compare
  // numerically below 0.1.10 even though it sorts above it as text. The release candidate
  // 0.1.10-rc.1 ranks below the 0.1.10 release by semantic-version precedence.
  for (const char* version : {"0.1.10", "0.1.9", "0.1.2", "0.0.99", "0.1.10-rc.1"}) {
    publish(version);
    // Each pass publishes over the previous manifest and asks a newly built updater.
    auto offer = updater().check();
    ASSERT_TRUE(offer) << version << ": " << offer.error().message();
    EXPECT_FALSE(*offer) << version;
  }
  // An older manifest need not list this target at all.
  write_manifest(R"({"version": "0.1.9", "platforms": {"windows-x86_64": {"url": "https://x/y", "signature": "s"}}})");
  // The manifest has no linux-x86_64 entry, yet no error comes because the version is not newer.
  // The 0.2.0 manifest without this target, in the failure cases below, is refused instead.
  auto offer = updater().check();
  ASSERT_TRUE(offer) << offer.error().message();
  EXPECT_FALSE(*offer);
  expect_executable_unchanged();
}

TEST_F(UpdaterFlow, NewerVersionIsDownloadedVerifiedAndReplacesTheExecutable) {
  // Both signature forms the fixture can publish must verify and install the same way.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    // The first pass replaces the executable, so each pass restores the old program before
    // publishing.
    write_file(executable, old_program);
    publish("0.2.0", Published{.legacy = legacy});
    auto u = updater();

    auto offer = u.check();
    ASSERT_TRUE(offer) << offer.error().message();
    ASSERT_TRUE(*offer);
    // The offer's version, notes and date come from the published manifest; current_version is the
    // running program's own.
    EXPECT_EQ((*offer)->manifest.version_text, "0.2.0");
    EXPECT_EQ((*offer)->current_version, "0.1.10");
    EXPECT_EQ((*offer)->manifest.notes, "Release 0.2.0");
    EXPECT_EQ((*offer)->manifest.pub_date, "2026-12-01T10:00:00Z");

    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    int started = 0, finished = 0;
    // Start receives the announced length or nothing, and each chunk adds its byte count. Finish
    // counts the end. The start lambda uses the comma operator to do both of its steps in one
    // expression.
    DownloadEvents events{[&](std::optional<std::uint64_t> length) { ++started, announced = length; },
                          [&](std::size_t chunk) { received += chunk; }, [&] { ++finished; }};
    auto package = u.download(**offer, events);
    ASSERT_TRUE(package) << package.error().message();
    auto size = std::filesystem::file_size(www / "package.tar.gz");
    EXPECT_EQ(started, 1);
    // The loopback server sends Content-Length on this path, so the announced length equals the
    // package file's size, as does the sum of the chunks.
    EXPECT_EQ(announced, size);
    EXPECT_EQ(received, size);
    EXPECT_EQ(finished, 1);
    // Downloading alone writes nothing.
    EXPECT_EQ(read_file(executable), old_program);

    auto installed = u.install(*package);
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(read_file(executable), new_program("0.2.0"));
    // The replaced file must carry exactly mode 0755.
    EXPECT_EQ(std::filesystem::status(executable).permissions(), std::filesystem::perms(0755));
    // No temporary or backup file is left next to the executable.
    expect_nothing_beside_executable();
  }
}

TEST_F(UpdaterFlow, PackageWithoutContentLengthStillDownloads) {
  // The `unsized/` path is served without Content-Length.
  publish("0.2.0", Published{.url_path = "unsized/package.tar.gz"});
  // Starts engaged at 0, so the check below passes only if the start callback really ran and was
  // given no length.
  std::optional<std::uint64_t> announced = 0;
  auto u = updater();
  auto offer = u.check();
  ASSERT_TRUE(offer && *offer);
  // Only the start callback is given; the chunk and finish callbacks are left empty.
  auto package = u.download(**offer, {[&](std::optional<std::uint64_t> length) { announced = length; }, {}, {}});
  ASSERT_TRUE(package) << package.error().message();
  EXPECT_FALSE(announced);
  ASSERT_TRUE(u.install(*package));
  EXPECT_EQ(read_file(executable), new_program("0.2.0"));
}

// Every failing update: the error's code and the start of its message; the executable stays.
TEST_F(UpdaterFlow, FailedUpdatesLeaveTheExecutableUnchanged) {
  // Each case prepares the server, then builds its Updater, and names the expected error code and
  // the start of the expected message.
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<Updater()> make;
    const char* code;
    std::string message_start;
  };
  // The same server and port over plain http, used for the HTTPS checks on the manifest's package
  // address and on redirects.
  auto plain_http = [&](const std::string& path) { return "http://127.0.0.1:" + std::to_string(server->port()) + "/" + path; };
  std::vector<Case> cases = {
      {"package altered after signing",
       [&] {
         publish("0.2.0");
         // The package is replaced after publish signed it, so the manifest's signature no longer
         // matches its bytes.
         make_tar_gz(www / "package.tar.gz", "quorvane", "#!/bin/sh\necho evil\n");
       },
       [&] { return updater(); }, "update_signature", "package signature does not match the package"},
      {"package signed by another key", [&] { publish("0.2.0", Published{.signer = &other_key}); },
       [&] { return updater(); }, "update_signature", "package was signed with key "},
      {"package cut off in transfer", [&] { publish("0.2.0", Published{.url_path = "truncated/package.tar.gz"}); },
       [&] { return updater(); }, "update_network", "download from " + server->url("truncated/package.tar.gz") + " failed: "},
      {"package missing on the server", [&] { publish("0.2.0", Published{.url_path = "missing.tar.gz"}); },
       [&] { return updater(); }, "update_network", "download from " + server->url("missing.tar.gz") + " failed: "},
      {"package offered over plain HTTP", [&] { publish("0.2.0", Published{.url_path = plain_http("package.tar.gz")}); },
       [&] { return updater(); }, "update_manifest", "update manifest: package address is not HTTPS"},
      {"package redirected to plain HTTP",
       [&] { publish("0.2.0", Published{.url_path = "redirect?to=" + plain_http("package.tar.gz")}); },
       [&] { return updater(); }, "update_network", "refusing a redirect away from HTTPS"},
      {"manifest redirected to plain HTTP", [&] { publish("0.2.0"); },
       [&] { return updater(settings("redirect?to=" + plain_http("latest.json"))); }, "update_network",
       "refusing a redirect away from HTTPS"},
      {"manifest is not JSON", [&] { write_manifest("<html>maintenance</html>"); }, [&] { return updater(); },
       "update_manifest", "update manifest is not valid JSON"},
      {"manifest without a package for this target",
       [&] { write_manifest(R"({"version": "0.2.0", "platforms": {"windows-x86_64": {"url": "https://x/y", "signature": "s"}}})"); },
       [&] { return updater(); }, "update_manifest", "update manifest offers no package for linux-x86_64"},
      {"manifest with a bad version", [&] { write_manifest(R"({"version": "latest", "platforms": {}})"); },
       [&] { return updater(); }, "update_manifest", "update manifest: version \"latest\" is not a semantic version"},
      {"manifest over the size limit", [&] { write_manifest(std::string(1024 * 1024 + 1, ' ')); },
       [&] { return updater(); }, "update_network", "download from " + server->url("latest.json") + " is larger than 1048576 bytes"},
      {"manifest over the size limit without a length", [&] { write_manifest(std::string(1024 * 1024 + 1, ' ')); },
       [&] { return updater(settings("unsized/latest.json")); }, "update_network", "download from " + server->url("unsized/latest.json") + " is larger than 1048576 bytes"},
      {"server certificate not trusted", [&] { publish("0.2.0"); }, [&] { return updater(settings(), false); },
       "update_network", "download from " + server->url("latest.json") + " failed: "},
      {"signed package that is not a tar.gz",
       [&] {
         // The replaced file is signed again with the trusted key, so the signature matches and
         // the error must come from reading the archive.
         publish("0.2.0");
         write_file(www / "package.tar.gz", "not an archive");
         auto signature = sign_file(key, www / "package.tar.gz");
         auto manifest = nlohmann::json::parse(read_file(www / "latest.json"));
         // Only this target's signature entry is rewritten; the rest of the published manifest
         // stays as publish wrote it.
         manifest["platforms"]["linux-x86_64"]["signature"] = base64_encode(signature);
         write_manifest(manifest.dump());
       },
       [&] { return updater(); }, "update_package", "update package is not a valid gzip stream"},
      {"signed package without the executable",
       [&] {
         publish("0.2.0");
         write_file(dir / "a", "a");
         write_file(dir / "b", "b");
         // A valid archive, built with the system tar, holding only `a` and `b`; it is then signed
         // with the trusted key.
         ASSERT_EQ(run_program({"tar", "-czf", (www / "package.tar.gz").string(), "-C", dir.path().string(), "a", "b"}), 0);
         auto manifest = nlohmann::json::parse(read_file(www / "latest.json"));
         manifest["platforms"]["linux-x86_64"]["signature"] = base64_encode(sign_file(key, www / "package.tar.gz"));
         write_manifest(manifest.dump());
       },
       [&] { return updater(); }, "update_package", "update package holds no quorvane"},
  };
  // All cases share one fixture and run in turn. Each prepare overwrites what the case before
  // published, and the executable must still hold the old program after every case.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // `make` runs only after `prepare`, so each Updater sees the server as that case left it.
    auto result = update_with(c.make());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), c.code);
    // Only the prefix is compared, since network failures go on with the transport's own text.
    EXPECT_TRUE(std::string(result.error().message()).starts_with(c.message_start)) << result.error().message();
    expect_executable_unchanged();
  }
}

TEST_F(UpdaterFlow, ServerDownIsAnErrorAtCheckAndAtDownload) {
  publish("0.2.0");
  auto u = updater();
  auto offer = u.check();
  ASSERT_TRUE(offer && *offer);
  // The offer was already taken, so the download and a new check both meet a stopped server, and
  // both report update_network.
  server->stop();

  auto package = u.download(**offer, {});
  ASSERT_FALSE(package);
  EXPECT_EQ(package.error().code(), "update_network");
  auto again = u.check();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), "update_network");
  expect_executable_unchanged();
}

TEST_F(UpdaterFlow, CancellingStopsARunningDownloadAtOnce) {
  // A package large enough not to fit in the first kilobyte, sent with a long pause after it.
  std::string big;
  // A fixed seed gives the same bytes on every run. Random bytes do not compress, so the gzip
  // package stays near 64 KiB.
  std::mt19937 random(7);
  for (int i = 0; i < 64 * 1024; ++i) big += static_cast<char>(random() & 0xFF);
  make_tar_gz(www / "package.tar.gz", "quorvane", big);
  auto signature = sign_file(key, www / "package.tar.gz");
  // The package is signed properly but served from `stalled/`, so only the cancel can end the
  // download early.
  write_manifest(nlohmann::json{{"version", "0.2.0"},
                                {"platforms", {{"linux-x86_64", {{"url", server->url("stalled/package.tar.gz")},
                                                                 {"signature", base64_encode(signature)}}}}}}
                     .dump());
  auto u = updater();
  auto offer = u.check();
  ASSERT_TRUE(offer && *offer);

  std::promise<void> first_chunk;
  // A promise's value may be set only once; later chunks find `signalled` already true.
  bool signalled = false;
  auto started_at = std::chrono::steady_clock::now();
  // Written by the download thread and read only after join.
  std::optional<Result<VerifiedPackage>> result;
  std::thread download([&] {
    result = u.download(**offer, {{}, [&](std::size_t) {
                                    if (!std::exchange(signalled, true)) first_chunk.set_value();
                                  }, {}});
  });
  // The cancel comes only once bytes are flowing, so it hits a transfer in progress rather than
  // one not yet started.
  first_chunk.get_future().wait();
  // Called from the test thread while download blocks in the other thread.
  u.cancel_transfers();
  download.join();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().message(), "download from " + server->url("stalled/package.tar.gz") + " was cancelled");
  // A bound on the whole test: the cancel must end the download, not the server's pause.
  EXPECT_LT(std::chrono::steady_clock::now() - started_at, std::chrono::seconds(20));
  expect_executable_unchanged();
}

TEST_F(UpdaterFlow, PlainHttpIsRefusedBeforeAnyConnection) {
  auto plain = "http://127.0.0.1:" + std::to_string(server->port()) + "/latest.json";
  // The settings are the endpoints, the base64 public key file and the Windows install mode.
  // create refuses the plain http endpoint before any request is made.
  auto created = Updater::create(UpdaterSettings{{plain}, base64_encode(key.public_key_file_text()), "passive"}, options());
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "updater endpoints must be HTTPS addresses");

  // Plain http, other schemes, a file path and an HTTPS address without a host are all refused by
  // https_get, each with the same message naming the address.
  for (const char* url : {"http://127.0.0.1/latest.json", "ftp://127.0.0.1/latest.json", "file:///etc/passwd", "https://"}) {
    auto body = https_get(url, HttpsOptions{});
    ASSERT_FALSE(body) << url;
    EXPECT_EQ(body.error().message(), std::string("refusing to download over anything but HTTPS: ") + url);
  }
}

TEST_F(UpdaterFlow, SecondEndpointIsTriedWhenTheFirstFails) {
  publish("0.2.0");
  // The first endpoint does not exist on the server; the updater moves on to the second one and
  // gets the offer.
  auto s = settings("missing.json");
  s.endpoints.push_back(server->url("latest.json"));
  auto offer = updater(s).check();
  ASSERT_TRUE(offer) << offer.error().message();
  ASSERT_TRUE(*offer);
}

TEST_F(UpdaterFlow, ConfiguredSettingsAreReadBack) {
  // The settings the application ships with.
  auto section = configured_updater_settings_json();
  // Three keys: endpoints, pubkey and windows, each read below.
  ASSERT_EQ(section.size(), 3u);
  EXPECT_EQ(section["windows"], (nlohmann::json{{"installMode", "passive"}}));
  EXPECT_EQ(section["pubkey"].get<std::string>().size(), 152u);
  auto parsed = updater_settings_from_json(section);
  ASSERT_TRUE(parsed) << parsed.error().message();
  ASSERT_EQ(parsed->endpoints.size(), 1u);
  EXPECT_TRUE(parsed->endpoints[0].starts_with("https://"));
  EXPECT_TRUE(parsed->endpoints[0].ends_with("/downloads/quorvane/latest.json"));
  EXPECT_EQ(parsed->windows_install_mode, "passive");
  // The shipped settings are accepted as they are.
  EXPECT_TRUE(Updater::create(*parsed, options()));

  auto bad_mode = section;
  // An install mode other than the accepted "passive" is refused when parsing.
  bad_mode["windows"]["installMode"] = "silent";
  EXPECT_FALSE(updater_settings_from_json(bad_mode));
  auto plain = section;
  // A plain http endpoint is refused already when parsing, before create is reached.
  plain["endpoints"] = {"http://updates.example.test/downloads/quorvane/latest.json"};
  EXPECT_FALSE(updater_settings_from_json(plain));
}

}  // namespace
}  // namespace quorvane::updater
