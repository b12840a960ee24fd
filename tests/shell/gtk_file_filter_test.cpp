// The file filters of the native file dialogs, applied the way the file chooser applies them to
// each listed file; no dialog is shown.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/gtk/file_dialogs.hpp"

namespace quorvane::gtk {
namespace {

// Builds the record a file chooser hands its filter, with a full path under a fixed directory and
// the bare display name. Returns whether the filter accepts that file.
bool lists(GtkFileFilter* filter, const std::string& name) {
  std::string path = "/home/user/" + name;
  GtkFileFilterInfo info{};
  // The flags say which fields are filled in. A filter rule that needs a field not named here is
  // skipped.
  info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
  info.filename = path.c_str();
  info.display_name = name.c_str();
  return gtk_file_filter_filter(filter, &info) != FALSE;
}

// A name is accepted only when it ends in a dot followed by the extension, in any letter case. A
// bare "xlsx", "reportxlsx" or a trailing ".bak" is refused.
TEST(GtkFileFilter, TheWorkbookFilterListsXlsxFilesInAnyLetterCase) {
  auto filter = make_file_filter(FileFilter{"Excel workbook", {"xlsx"}});
  EXPECT_STREQ(gtk_file_filter_get_name(filter.get()), "Excel workbook");
  for (const char* name : {"report.xlsx", "REPORT.XLSX", "Report.Xlsx", "mixed.xLsX", "two.dots.XLSX", "a b.xlsx"}) {
    EXPECT_TRUE(lists(filter.get(), name)) << name;
  }
  for (const char* name : {"report.xls", "report.xlsm", "REPORT.XLSX.bak", "reportxlsx", "report.csv", "xlsx"}) {
    EXPECT_FALSE(lists(filter.get(), name)) << name;
  }
}

// An extension with two parts such as tar.gz matches only as a whole, so plain ".tar" and ".gz"
// are refused. The "*" pattern also accepts names with no extension and names starting with a dot.
TEST(GtkFileFilter, EveryExtensionOfAFilterCountsAndAStarListsEverything) {
  auto several = make_file_filter(FileFilter{"Tables", {"xlsx", "CSV", "tar.gz"}});
  for (const char* name : {"a.XLSX", "b.csv", "c.Csv", "d.TAR.GZ"}) EXPECT_TRUE(lists(several.get(), name)) << name;
  for (const char* name : {"e.tar", "f.gz", "g.tsv"}) EXPECT_FALSE(lists(several.get(), name)) << name;

  auto all = make_file_filter(FileFilter{"All files", {"*"}});
  for (const char* name : {"notes", "REPORT.XLSX", ".hidden"}) EXPECT_TRUE(lists(all.get(), name)) << name;
}

}  // namespace
}  // namespace quorvane::gtk
