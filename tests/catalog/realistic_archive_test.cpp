#include <gtest/gtest.h>

#include "archive_shapes.hpp"
#include "catalog/lookups.hpp"
#include "catalog/workbook_reader.hpp"

namespace quorvane {
namespace {

// Archives whose texts repeat as generated archives' do deflate far better than ordinary
// spreadsheets; every one of them loads whole.
class RealisticArchives : public ::testing::TestWithParam<testing::ArchiveShape> {};

TEST_P(RealisticArchives, LoadWithTheirCounts) {
  const testing::ArchiveShape& shape = GetParam();
  testing::TempDir dir;
  const auto path = dir / "archive.xlsx";
  const testing::ArchiveInput input = shape.build();
  testing::write_archive(path, input, shape.strings);
  const auto catalog = load_catalog(path);
  ASSERT_TRUE(catalog) << catalog.error().message();
  const std::uint64_t modules = shape.modules_per_kind;
  EXPECT_EQ(catalog_counts(*catalog), (CatalogCounts{shape.subjects, modules, modules, modules, modules}));
  // The last row's texts arrive whole.
  const auto& last = std::get<std::string>(input.subjects.back()[1]);
  EXPECT_EQ(catalog->subjects().at(static_cast<std::uint32_t>(shape.subjects + 1)).body, last);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RealisticArchives, ::testing::ValuesIn(testing::realistic_shapes().begin(),
                                                                         testing::realistic_shapes().end()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane
