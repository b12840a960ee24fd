/*
 * Tests unpack_executable, which takes the bytes of a .tar.gz package, the executable's name and a
 * byte limit. It returns the path and contents of the file it picks, or an error. Archives come
 * from the real tar and gzip tools through run_program, so every header format that tar writes is
 * covered. The cases pin how the file is chosen (a plain file named like the executable, or the
 * archive's only file), what counts as ambiguous, and the message for damaged, truncated or
 * oversized input, all under the code update_package.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell/updater/tar_gz.hpp"
#include "test_support.hpp"

namespace quorvane::updater {
namespace {

using namespace quorvane::updater::testing;

// 1 MiB (1048576 bytes). Every package here fits within it unless a case passes a smaller limit.
constexpr std::uint64_t kLimit = 1 << 20;

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) { return testing::bytes_of(read_file(path)); }

std::string text_of(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// `bytes` compressed by the gzip tool.
std::vector<std::uint8_t> gzipped(const TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  write_file(dir / name, std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(run_program({"gzip", "-kf", (dir / name).string()}), 0);
  return file_bytes(dir / (name + ".gz"));
}

TEST(TarGz, FindsTheExecutableInArchivesMadeByTarInEachFormat) {
  TempDir dir;
  // 120 characters is more than the 100-character name field of a tar header, so each format's
  // long-name scheme is exercised.
  std::string long_dir(120, 'd');
  write_file(dir / "readme.txt", "notes");
  std::filesystem::create_directories(dir / "stage" / "bin" / long_dir);
  write_file(dir / "stage" / "bin" / "quorvane", "short-path program");
  write_file(dir / "stage" / "bin" / long_dir / "quorvane", "long-path program");
  write_file(dir / "stage" / "README", "read me");

  for (const char* format : {"gnu", "pax", "ustar"}) {
    SCOPED_TRACE(format);
    auto archive = dir / (std::string(format) + ".tar.gz");
    ASSERT_EQ(run_program({"tar", "--format", format, "-czf", archive.string(), "-C", (dir / "stage").string(), "bin/quorvane",
                           "README"}),
              0);
    // README is packed beside bin/quorvane, so the pick must pass over a plain file with another
    // name.
    auto picked = unpack_executable(file_bytes(archive), "quorvane", kLimit);
    ASSERT_TRUE(picked) << picked.error().message();
    // path is the member's full path in the archive, not only its last component.
    EXPECT_EQ(picked->path, "bin/quorvane");
    EXPECT_EQ(text_of(picked->contents), "short-path program");

    if (std::string(format) == "ustar") continue;  // ustar cannot hold a 120-character directory name
    auto long_archive = dir / (std::string(format) + "-long.tar.gz");
    ASSERT_EQ(run_program({"tar", "--format", format, "-czf", long_archive.string(), "-C", (dir / "stage").string(),
                           "bin/" + long_dir + "/quorvane"}),
              0);
    picked = unpack_executable(file_bytes(long_archive), "quorvane", kLimit);
    ASSERT_TRUE(picked) << picked.error().message();
    EXPECT_EQ(picked->path, "bin/" + long_dir + "/quorvane");
    EXPECT_EQ(text_of(picked->contents), "long-path program");
  }
}

TEST(TarGz, TheOnlyFileIsTakenWhateverItsNameAndAmbiguityIsAnError) {
  TempDir dir;
  // A lone file named renamed-program is taken even though its name differs.
  make_tar_gz(dir / "one.tar.gz", "renamed-program", "program");
  auto picked = unpack_executable(file_bytes(dir / "one.tar.gz"), "quorvane", kLimit);
  ASSERT_TRUE(picked);
  EXPECT_EQ(text_of(picked->contents), "program");

  write_file(dir / "a", "a");
  write_file(dir / "b", "b");
  // Two files, neither named quorvane: the only-file rule no longer applies, so this is "no
  // quorvane" rather than ambiguity.
  ASSERT_EQ(run_program({"tar", "-czf", (dir / "two.tar.gz").string(), "-C", dir.path().string(), "a", "b"}), 0);
  picked = unpack_executable(file_bytes(dir / "two.tar.gz"), "quorvane", kLimit);
  ASSERT_FALSE(picked);
  EXPECT_EQ(picked.error().message(), "update package holds no quorvane");

  std::filesystem::create_directories(dir / "stage" / "bin");
  std::filesystem::create_directories(dir / "stage" / "lib");
  write_file(dir / "stage" / "bin" / "quorvane", "one");
  write_file(dir / "stage" / "lib" / "quorvane", "other");
  // Two plain files that are both named quorvane, in different directories, are ambiguous.
  ASSERT_EQ(run_program({"tar", "-czf", (dir / "both.tar.gz").string(), "-C", (dir / "stage").string(), "bin", "lib"}), 0);
  picked = unpack_executable(file_bytes(dir / "both.tar.gz"), "quorvane", kLimit);
  ASSERT_FALSE(picked);
  EXPECT_EQ(picked.error().message(), "update package holds more than one quorvane");

  // A gzip stream of nothing is an archive without files.
  picked = unpack_executable(gzipped(dir, "empty", {}), "quorvane", kLimit);
  ASSERT_FALSE(picked);
  EXPECT_EQ(picked.error().message(), "update package holds no quorvane");
}

// A link, a directory or a pipe named like the executable is never installed in its place.
TEST(TarGz, OnlyPlainFilesCanBeTheExecutable) {
  TempDir dir;
  auto stage = dir / "stage";
  // dir/quorvane makes a directory named like the executable.
  for (const char* folder : {"real", "dir/quorvane", "symbolic", "hard", "pipe"}) std::filesystem::create_directories(stage / folder);
  write_file(stage / "real" / "program", "program");
  write_file(stage / "README", "read me");
  // A symbolic link named quorvane that points at /bin/sh.
  std::filesystem::create_symlink("/bin/sh", stage / "symbolic" / "quorvane");
  std::filesystem::create_hard_link(stage / "real" / "program", stage / "hard" / "quorvane");
  // A named pipe that tar stores as a special entry with no data.
  ASSERT_EQ(::mkfifo((stage / "pipe" / "quorvane").c_str(), 0644), 0);
  // tar keeps the first name of a file and stores the later one as a hard link.
  ASSERT_EQ(run_program({"tar", "-czf", (dir / "p.tar.gz").string(), "-C", stage.string(), "real/program", "README",
                         "dir/quorvane", "symbolic/quorvane", "hard/quorvane", "pipe/quorvane"}),
            0);
  // Every entry named quorvane is a directory, a link or a pipe, and there are two plain files, so
  // neither rule picks anything.
  auto picked = unpack_executable(file_bytes(dir / "p.tar.gz"), "quorvane", kLimit);
  ASSERT_FALSE(picked) << picked->path;
  EXPECT_EQ(picked.error().message(), "update package holds no quorvane");

  // The same entries beside one plain file named so: that file is the one.
  std::filesystem::create_directories(stage / "bin");
  write_file(stage / "bin" / "quorvane", "the program");
  ASSERT_EQ(run_program({"tar", "-czf", (dir / "q.tar.gz").string(), "-C", stage.string(), "real/program", "README",
                         "dir/quorvane", "symbolic/quorvane", "hard/quorvane", "pipe/quorvane", "bin/quorvane"}),
            0);
  picked = unpack_executable(file_bytes(dir / "q.tar.gz"), "quorvane", kLimit);
  ASSERT_TRUE(picked) << picked.error().message();
  EXPECT_EQ(picked->path, "bin/quorvane");
  EXPECT_EQ(text_of(picked->contents), "the program");
}

TEST(TarGz, DamagedOrOversizedPackagesAreErrors) {
  TempDir dir;
  // 300000 bytes, so it unpacks past the 100000-byte limit used below but stays within kLimit.
  make_tar_gz(dir / "p.tar.gz", "quorvane", std::string(300000, 'x'));
  const auto gz = file_bytes(dir / "p.tar.gz");

  auto corrupt = gz;
  // Flipping two bytes mid-stream damages the deflate data. Where decoding fails varies, so that
  // case checks only the code.
  corrupt[gz.size() / 2] ^= 0xFF;
  corrupt[gz.size() / 2 + 1] ^= 0xFF;
  auto wrong_checksum = gz;
  // A gzip stream ends with the CRC-32 and then the input size, 4 bytes each, so size - 8 is the
  // CRC's first byte.
  wrong_checksum[gz.size() - 8] ^= 0x01;  // the trailer's CRC-32

  // The executable first, then more than the limit in a file that is passed over.
  std::filesystem::create_directories(dir / "stage");
  std::filesystem::create_directories(dir / "tar");
  write_file(dir / "stage" / "quorvane", "program");
  write_file(dir / "stage" / "data", std::string(300000, 'y'));
  ASSERT_EQ(run_program({"tar", "-czf", (dir / "late.tar.gz").string(), "-C", (dir / "stage").string(), "quorvane", "data"}), 0);

  write_file(dir / "tar" / "quorvane", std::string(300000, 'x'));
  // An uncompressed tar of the same large file, used both whole and cut short below.
  ASSERT_EQ(run_program({"tar", "-cf", (dir / "p.tar").string(), "-C", (dir / "tar").string(), "quorvane"}), 0);
  const auto tar = file_bytes(dir / "p.tar");
  auto tar_prefix = [&](std::size_t length) { return std::vector<std::uint8_t>(tar.begin(), tar.begin() + static_cast<std::ptrdiff_t>(length)); };

  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
    std::uint64_t limit;
    std::string message_start;  // empty: any error
  };
  const std::vector<Case> cases = {
      {"gzip stream cut off", std::vector<std::uint8_t>(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(gz.size() / 2)),
       kLimit, "update package is cut off (gzip stream ends early)"},
      {"gzip stream damaged", corrupt, kLimit, ""},
      {"gzip checksum wrong", wrong_checksum, kLimit, "update package is not a valid gzip stream: incorrect data check"},
      {"not gzip at all", testing::bytes_of("plain text, not gzip"), kLimit, "update package is not a valid gzip stream"},
      {"a tar archive without gzip", tar, kLimit, "update package is not a valid gzip stream"},
      {"unpacks past the limit", gz, 100000, "update package unpacks to more than 100000 bytes"},
      {"unpacks past the limit after the executable", file_bytes(dir / "late.tar.gz"), 100000,
       "update package unpacks to more than 100000 bytes"},
      {"gzip of something else", gzipped(dir, "not-tar", std::vector<std::uint8_t>(2048, 'z')), kLimit,
       "update package is not a valid tar archive"},
      {"tar cut off inside a file", gzipped(dir, "short-data.tar", tar_prefix(512 + 1024)), kLimit,
       "update package's tar archive is cut off"},
      {"tar cut off inside a header", gzipped(dir, "short-header.tar", tar_prefix(100)), kLimit,
       "update package's tar archive is cut off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = unpack_executable(c.package, "quorvane", c.limit);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), "update_package");
    // An empty message_start accepts any message, since every string starts with "".
    EXPECT_TRUE(std::string(result.error().message()).starts_with(c.message_start)) << result.error().message();
  }
  // The same packages within their limits.
  EXPECT_TRUE(unpack_executable(gz, "quorvane", kLimit));
  EXPECT_TRUE(unpack_executable(file_bytes(dir / "late.tar.gz"), "quorvane", kLimit));
}

}  // namespace
}  // namespace quorvane::updater
