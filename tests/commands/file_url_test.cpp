/*
 * Table-driven checks of turning file URLs into native paths. One table covers the Windows form,
 * which decodes percent escapes, needs a drive letter or a remote host and yields backslash paths.
 * The other covers the local form, which keeps raw bytes and accepts only local hosts. The last
 * test covers the dialog-result wrapper: it passes plain paths through and turns a refused URL
 * into a catalog error that names it.
 */
#include "commands/file_url.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// One expectation: the URL given and the path it must yield, where a null path means the converter
// must refuse; the local-path test reuses it.
struct WindowsCase {
  const char* url;
  const char* path;  // nullptr: no path
};

TEST(FileUrlWindows, DrivePathsNetworkPathsAndRefusals) {
  const WindowsCase cases[] = {
      {"file:///C:/Users/Me/My%20Prompts/archive.xlsx", "C:\\Users\\Me\\My Prompts\\archive.xlsx"},
      {"file:///C%3A/Users/Me/My%20Prompts/archive.xlsx", "C:\\Users\\Me\\My Prompts\\archive.xlsx"},
      {"file:///d%3a/a.xlsx", "d:\\a.xlsx"},
      {"file://localhost/C:/a.xlsx", "C:\\a.xlsx"},
      {"file:///C:/", "C:\\"},
      {"file:///C:", "C:"},
      {"file:///C:/caf%C3%A9.xlsx", "C:\\caf\xC3\xA9.xlsx"},
      {"file://server/share/My%20File.xlsx", "\\\\server\\share\\My File.xlsx"},
      {"http://localhost/C:/a.xlsx", "C:\\a.xlsx"},  // a local host under another scheme
      {"file:///Users/a.xlsx", nullptr},              // no drive
      {"file:///CC:/a.xlsx", nullptr},
      {"file:///1:/a.xlsx", nullptr},
      {"file:///C%3B/a.xlsx", nullptr},
      {"file:///", nullptr},
      {"file:///C:/bad%FF.xlsx", nullptr},  // not UTF-8 once decoded
      {"http://server/share/a.xlsx", nullptr},  // a host under another scheme
      {"mailto:someone@example.com", nullptr},  // no hierarchical path
      {"data:text/plain,hello", nullptr},
      {"not a url", nullptr},
  };
  for (const auto& [url, path] : cases) {
    auto converted = windows_path_from_file_url(url);
    if (path == nullptr) {
      // Printing value_or("") shows which path was wrongly produced for a URL that should have
      // been refused.
      EXPECT_FALSE(converted.has_value()) << url << " gave " << converted.value_or("");
    } else {
      // Comparing whole optionals makes a refusal show up as an ordinary mismatch rather than a
      // dereference of an empty value.
      EXPECT_EQ(converted, std::optional<std::string>(path)) << url;
    }
  }
}

TEST(FileUrlLinux, LocalFileUrlsOnly) {
  const WindowsCase cases[] = {
      {"file:///home/me/My%20Prompts/archive.xlsx", "/home/me/My Prompts/archive.xlsx"},
      {"file://localhost/tmp/a.xlsx", "/tmp/a.xlsx"},
      {"file:///tmp/caf%C3%A9.xlsx", "/tmp/caf\xC3\xA9.xlsx"},
      {"file:///tmp/raw%FF.xlsx", "/tmp/raw\xFF.xlsx"},  // Linux file names are bytes
      {"file:///", "/"},
      {"file:///tmp/a%2Fb.xlsx", nullptr},  // an encoded slash would name another file
      {"file:///tmp/a%00b.xlsx", nullptr},
      {"file://server/share/a.xlsx", nullptr},
      {"http://localhost/tmp/a.xlsx", nullptr},
      {"mailto:someone@example.com", nullptr},
  };
  for (const auto& [url, path] : cases) {
    // Unlike the Windows converter, this one refuses localhost under a non-file scheme, and %FF
    // survives as a raw byte because no UTF-8 check applies.
    auto converted = local_path_from_file_url(url);
    if (path == nullptr) {
      EXPECT_FALSE(converted.has_value()) << url;
    } else {
      EXPECT_EQ(converted, std::optional<std::filesystem::path>(path)) << url;
    }
  }
}

TEST(FileUrlToPath, PlainPathsPassUnchangedAndFailuresNameTheUrl) {
  // A plain path comes back as it is, even when its text contains something shaped like a file
  // URL.
  EXPECT_EQ(*file_url_to_path(DialogFile{std::filesystem::path("/tmp/file:///x.xlsx")}), "/tmp/file:///x.xlsx");
  EXPECT_EQ(*file_url_to_path(DialogFile{FileUrl{"file:///tmp/a%20b.xlsx"}}), "/tmp/a b.xlsx");
  auto failed = file_url_to_path(DialogFile{FileUrl{"https://example.com/a.xlsx"}});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), AppError::catalog("could not convert file URL to path: https://example.com/a.xlsx"));
}

}  // namespace
}  // namespace quorvane
