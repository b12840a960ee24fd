// What a load takes from the heap, watched at every allocation, stays within the budget it is
// given: a holder that grows with the workbook but is not charged shows up here, whoever adds it.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "catalog/workbook_reader.hpp"
#include "catalog/xlsx/workbook.hpp"
#include "patched_workbook.hpp"
#include "workbook_builder.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime has these; g++ ships no header for them.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*on_allocate)(const volatile void*, std::size_t),
                                               void (*on_free)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

namespace quorvane {
namespace {

using testing::TempDir;

#if defined(__SANITIZE_ADDRESS__)

std::atomic<std::ptrdiff_t> live_bytes{0};
std::atomic<std::ptrdiff_t> peak_bytes{0};

void on_allocate(const volatile void*, std::size_t bytes) {
  const auto now = live_bytes.fetch_add(static_cast<std::ptrdiff_t>(bytes)) + static_cast<std::ptrdiff_t>(bytes);
  std::ptrdiff_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

void on_free(const volatile void* pointer) {
  live_bytes.fetch_sub(static_cast<std::ptrdiff_t>(__sanitizer_get_allocated_size(pointer)));
}

void watch_heap() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_allocate, on_free) != 0;
  EXPECT_TRUE(installed);
}

// The most the heap held during `work` beyond what it held before.
template <typename Work>
std::ptrdiff_t peak_heap(Work&& work) {
  watch_heap();
  const std::ptrdiff_t before = live_bytes.load();
  peak_bytes = before;
  work();
  return peak_bytes.load() - before;
}

const std::string kSubjects = "xl/worksheets/sheet1.xml";

// A subject row of two inline texts.
std::string subject_row(std::size_t number, const std::string& name, const std::string& body) {
  const std::string r = std::to_string(number);
  return "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>" + name + "</t></is></c><c r=\"B" + r +
         "\" t=\"inlineStr\"><is><t>" + body + "</t></is></c></row>";
}

// Replaces the subjects sheet's rows below its header with `rows`, and its used range with
// `dimension` when one is given.
void put_subject_rows(const std::filesystem::path& path, const std::string& rows, const char* dimension = nullptr) {
  std::string sheet = testing::read_part(path, kSubjects);
  const auto header_end = sheet.find("</row>") + std::string("</row>").size();
  sheet.replace(header_end, sheet.find("</sheetData>") - header_end, rows);
  if (dimension != nullptr) {
    const std::string attribute = "<dimension ref=\"";
    const auto from = sheet.find(attribute) + attribute.size();
    sheet.replace(from, sheet.find('"', from) - from, dimension);
  }
  testing::replace_part(path, kSubjects, sheet);
}

// `number` written out, with x in front up to `width` characters.
std::string padded(std::size_t number, std::size_t width) {
  std::string text = std::to_string(number);
  return std::string(width > text.size() ? width - text.size() : 0, 'x') + text;
}

TEST(LoadHeap, WhatALoadHoldsStaysWithinItsBudget) {
  // Each shape makes one kind of holder grow to a 4 MiB budget, or announces far more than it
  // holds. Loaded or refused, the heap never holds more than the budget and a margin for the zip
  // and inflate state, which do not grow with the workbook.
  TempDir dir;
  constexpr std::size_t kBudget = 4u << 20;
  constexpr std::ptrdiff_t kMargin = 512 << 10;
  const xlsx::MemoryLimits budget{.floor_bytes = kBudget, .per_file_byte = 0};
  // What reading costs is judged apart: here only what the load holds may refuse it.
  const xlsx::ZipLimits reading{.max_ratio = 1'000'000};
  const std::string refused = "the memory held passes 4194304 bytes, the most a workbook of this size may hold";
  const struct {
    const char* what;
    testing::Strings strings;
    void (*patch)(const std::filesystem::path& path);
    bool loads;
  } cases[] = {
      {"short distinct subjects", testing::Strings::Inline,
       [](const std::filesystem::path& path) {
         std::string rows;
         for (std::size_t n = 2; n < 60'000; ++n) rows += subject_row(n, "s" + std::to_string(n), "b" + std::to_string(n));
         put_subject_rows(path, rows);
       },
       false},
      {"distinct bodies long enough to be looked up", testing::Strings::Inline,
       [](const std::filesystem::path& path) {
         std::string rows;
         for (std::size_t n = 2; n < 40'000; ++n) rows += subject_row(n, "s", padded(n, 70));
         put_subject_rows(path, rows);
       },
       false},
      {"numbers formatted as texts", testing::Strings::Inline,
       [](const std::filesystem::path& path) {
         std::string rows;
         for (std::size_t n = 2; n < 60'000; ++n) {
           const std::string r = std::to_string(n);
           rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + r + "</v></c><c r=\"B" + r + "\"><v>0.5" + r +
                   "</v></c></row>";
         }
         put_subject_rows(path, rows);
       },
       false},
      {"a used range of every row around one subject", testing::Strings::Inline,
       [](const std::filesystem::path& path) { put_subject_rows(path, subject_row(2, "s", "b"), "A1:D1048576"); },
       true},
      {"more shared strings than the table declares", testing::Strings::Shared,
       [](const std::filesystem::path& path) {
         std::string table = testing::read_part(path, "xl/sharedStrings.xml");
         std::string items;
         for (std::size_t n = 0; n < 400'000; ++n) items += "<si><t>" + std::to_string(n % 10) + "</t></si>";
         table.insert(table.rfind("</sst>"), items);
         testing::replace_part(path, "xl/sharedStrings.xml", table);
       },
       false},
      {"a shared-strings part far longer than its strings", testing::Strings::Shared,
       [](const std::filesystem::path& path) {
         std::string table = testing::read_part(path, "xl/sharedStrings.xml");
         std::string items;
         for (std::size_t n = 0; n < 60; ++n) items += "<si><t>" + padded(n, 50'000) + "</t></si>";
         table.insert(table.rfind("</sst>"), items + std::string(5u << 20, ' '));
         testing::replace_part(path, "xl/sharedStrings.xml", table);
       },
       true},
      {"table declarations nested in the table, each shrinking nothing", testing::Strings::Shared,
       [](const std::filesystem::path& path) {
         // The first declaration makes the table ready for 100,000 strings; each one nested later
         // declares a single string, which must not count the table's storage as given back.
         std::string table = testing::read_part(path, "xl/sharedStrings.xml");
         const auto declared = table.find("uniqueCount=\"");
         table.replace(declared, table.find('"', declared + 13) + 1 - declared, "uniqueCount=\"100000\"");
         std::string items;
         for (std::size_t n = 0; n < 100; ++n) {
           items += "<si><t>" + padded(n, 64'000) + "</t></si>";
           if (n % 5 == 0) items += "<sst uniqueCount=\"1\"/>";
         }
         table.insert(table.rfind("</sst>"), items);
         testing::replace_part(path, "xl/sharedStrings.xml", table);
       },
       false},
  };
  for (const auto& c : cases) {
    const auto path = dir / "heap.xlsx";
    testing::write_archive(path, testing::one_subject_archive(), c.strings);
    c.patch(path);
    std::optional<Result<PromptCatalog>> catalog;
    const std::ptrdiff_t peak = peak_heap([&] { catalog.emplace(load_catalog(path, reading, budget)); });
    EXPECT_LE(peak, static_cast<std::ptrdiff_t>(kBudget) + kMargin) << c.what;
    if (c.loads) {
      EXPECT_TRUE(*catalog) << c.what << ": " << catalog->error().message();
    } else {
      ASSERT_FALSE(*catalog) << c.what;
      EXPECT_TRUE(catalog->error().message().ends_with(refused)) << c.what << ": " << catalog->error().message();
    }
  }
}

TEST(LoadHeap, TheCatalogKeepsOnlyTheTextsItUses) {
  // A sheet nobody reads fills the shared-strings table with 3 MB of notes; the catalog's own
  // texts take a few kilobytes. Whether the notes come after the archive's texts or between them,
  // what the catalog holds after the load is about what its own texts and entries take.
  TempDir dir;
  constexpr std::ptrdiff_t kCatalogBound = 256 << 10;
  const auto note = [](std::size_t n) { return "note " + padded(n, 1000); };
  const auto subject_rows = [] {
    std::vector<testing::RowInput> rows = {{"Name", "Body"}};
    for (int n = 0; n < 200; ++n) rows.push_back({"subject " + std::to_string(n), "body " + std::to_string(n)});
    return rows;
  };
  const std::vector<testing::RowInput> module_rows = {{"Name", "Level", "Status", "Prompt"},
                                                      {"Outfit L1-01", 1, "ready", "a coat"}};
  const struct {
    const char* what;
    bool interleaved;
  } cases[] = {{"notes after the archive's texts", false}, {"notes between the archive's texts", true}};
  watch_heap();
  for (const auto& c : cases) {
    const auto path = dir / "notes.xlsx";
    {
      testing::WorkbookBuilder builder(path);
      std::vector<testing::RowInput> notes;
      for (std::size_t n = 0; n < 3000; ++n) {
        // Written first, a note row that names a subject puts the subject's text between notes.
        if (c.interleaved && n % 15 == 0) notes.push_back({note(n), "subject " + std::to_string(n / 15)});
        else notes.push_back({note(n)});
      }
      if (c.interleaved) builder.sheet("Notes", notes);
      builder.sheet("Subjects", subject_rows());
      for (const char* sheet : {"Outfits", "Poses", "Actions", "Scenes"}) builder.sheet(sheet, module_rows);
      if (!c.interleaved) builder.sheet("Notes", notes);
      builder.save();
    }
    const std::ptrdiff_t before = live_bytes.load();
    auto catalog = load_catalog(path);
    const std::ptrdiff_t held = live_bytes.load() - before;
    ASSERT_TRUE(catalog) << c.what << ": " << catalog.error().message();
    EXPECT_EQ(catalog->subjects().size(), 200u) << c.what;
    EXPECT_EQ(catalog->subjects().at(2).name, "subject 0") << c.what;
    EXPECT_EQ(catalog->subjects().at(201).body, "body 199") << c.what;
    EXPECT_LE(held, kCatalogBound) << c.what;
  }
}

#else

TEST(LoadHeap, TheCatalogKeepsOnlyTheTextsItUses) { GTEST_SKIP() << "watching the heap needs the address sanitizer"; }

TEST(LoadHeap, WhatALoadHoldsStaysWithinItsBudget) { GTEST_SKIP() << "watching the heap needs the address sanitizer"; }

#endif

}  // namespace
}  // namespace quorvane
