#include <gtest/gtest.h>

#include "shell/updater/tar_gz.hpp"
#include "test_support.hpp"

namespace quorvane::updater {
namespace {

using namespace quorvane::updater::testing;

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) { return testing::bytes_of(read_file(path)); }

std::string text_of(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

Result<TarFile> unpack_and_pick(const std::vector<std::uint8_t>& gz, std::vector<std::uint8_t>& storage,
                                const std::string& name) {
  auto tar = gunzip(gz, 1 << 20);
  if (!tar) return std::unexpected(tar.error());
  storage = std::move(*tar);
  auto files = tar_regular_files(storage);
  if (!files) return std::unexpected(files.error());
  return pick_executable(*files, name);
}

TEST(TarGz, FindsTheExecutableInArchivesMadeByTarInEachFormat) {
  TempDir dir;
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
    std::vector<std::uint8_t> storage;
    auto picked = unpack_and_pick(file_bytes(archive), storage, "quorvane");
    ASSERT_TRUE(picked) << picked.error().message();
    EXPECT_EQ(picked->path, "bin/quorvane");
    EXPECT_EQ(text_of(picked->contents), "short-path program");

    if (std::string(format) == "ustar") continue;  // ustar cannot hold a 120-character directory name
    auto long_archive = dir / (std::string(format) + "-long.tar.gz");
    ASSERT_EQ(run_program({"tar", "--format", format, "-czf", long_archive.string(), "-C", (dir / "stage").string(),
                           "bin/" + long_dir + "/quorvane"}),
              0);
    picked = unpack_and_pick(file_bytes(long_archive), storage, "quorvane");
    ASSERT_TRUE(picked) << picked.error().message();
    EXPECT_EQ(picked->path, "bin/" + long_dir + "/quorvane");
    EXPECT_EQ(text_of(picked->contents), "long-path program");
  }
}

TEST(TarGz, TheOnlyFileIsTakenWhateverItsNameAndAmbiguityIsAnError) {
  TempDir dir;
  make_tar_gz(dir / "one.tar.gz", "renamed-program", "program");
  std::vector<std::uint8_t> storage;
  auto picked = unpack_and_pick(file_bytes(dir / "one.tar.gz"), storage, "quorvane");
  ASSERT_TRUE(picked);
  EXPECT_EQ(text_of(picked->contents), "program");

  write_file(dir / "a", "a");
  write_file(dir / "b", "b");
  ASSERT_EQ(run_program({"tar", "-czf", (dir / "two.tar.gz").string(), "-C", dir.path().string(), "a", "b"}), 0);
  picked = unpack_and_pick(file_bytes(dir / "two.tar.gz"), storage, "quorvane");
  ASSERT_FALSE(picked);
  EXPECT_EQ(picked.error().message(), "update package holds no quorvane");
}

TEST(TarGz, DamagedOrOversizedPackagesAreErrors) {
  TempDir dir;
  std::string big(300000, 'x');
  make_tar_gz(dir / "p.tar.gz", "quorvane", big);
  auto gz = file_bytes(dir / "p.tar.gz");

  auto cut = std::vector<std::uint8_t>(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(gz.size() / 2));
  auto result = gunzip(cut, 1 << 20);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "update package is cut off (gzip stream ends early)");

  auto corrupt = gz;
  corrupt[gz.size() / 2] ^= 0xFF;
  corrupt[gz.size() / 2 + 1] ^= 0xFF;
  EXPECT_FALSE(gunzip(corrupt, 1 << 20));

  EXPECT_FALSE(gunzip(testing::bytes_of("plain text, not gzip"), 1 << 20));

  result = gunzip(gz, 100000);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "update package unpacks to more than 100000 bytes");

  write_file(dir / "not-tar", std::string(2048, 'z'));
  ASSERT_EQ(run_program({"gzip", "-k", (dir / "not-tar").string()}), 0);
  auto tar = gunzip(file_bytes(dir / "not-tar.gz"), 1 << 20);
  ASSERT_TRUE(tar);
  auto files = tar_regular_files(*tar);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message(), "update package is not a valid tar archive");

  // A tar whose last file is cut off inside its data.
  auto whole = gunzip(gz, 1 << 20);
  ASSERT_TRUE(whole);
  std::vector<std::uint8_t> short_tar(whole->begin(), whole->begin() + 512 + 1024);
  files = tar_regular_files(short_tar);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message(), "update package's tar archive is cut off");
}

}  // namespace
}  // namespace quorvane::updater
