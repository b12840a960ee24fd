/*
 * Checks two parts of the archive state: the JSON status built from an ArchiveState, and the
 * shared wrapper whose lock returns either a guard or an error. The status tests compare whole
 * serialized strings, so they fix the key order, where nulls go and how quotes are escaped. The
 * lock tests show that an exception escaping while a guard is held poisons the wrapper for every
 * later lock. A normal scope exit, an exception caught inside the scope, or moving the guard does
 * not poison it.
 */
#include "archive/archive_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvane {
namespace {

// Builds a catalog with subjects at rows 2 and 3 and two modules in modules[0], which the status
// reports as outfits, keyed (level, index) as (1,1) and (2,3). From these the status derives
// minRow 2, maxRow 3, levels 1..2 and indexes 1..3. The three empty module maps give a count of 0
// and a null range.
PromptCatalog small_catalog() {
  PromptCatalog::SubjectMap subjects;
  subjects.emplace(2, SubjectEntry{"Alice", "a tall woman", 2});
  subjects.emplace(3, SubjectEntry{"Bea", "a short woman", 3});
  std::array<PromptCatalog::ModuleMap, 4> modules;
  modules[0].emplace(ModuleKey{1, 1}, ModuleEntry{"Outfit L1-1", "ok", "red dress", 1, 1});
  modules[0].emplace(ModuleKey{2, 3}, ModuleEntry{"Outfit L2-3", "ok", "blue coat", 2, 3});
  return PromptCatalog(std::move(subjects), std::move(modules));
}

TEST(ArchiveStatus, NothingLoadedIsOneLineWithFourNulls) {
  EXPECT_EQ(serialize_archive_status(archive_status_of(ArchiveState{})),
            R"({"loaded":false,"originalName":null,"importedAt":null,"counts":null,"ranges":null})");
  // A meta without a catalog still counts as nothing loaded.
  ArchiveState meta_only{ArchiveMeta{"a.xlsx", 5}, std::nullopt};
  EXPECT_EQ(serialize_archive_status(archive_status_of(meta_only)),
            R"({"loaded":false,"originalName":null,"importedAt":null,"counts":null,"ranges":null})");
}

TEST(ArchiveStatus, LoadedWithAndWithoutMeta) {
  // The embedded quotes in the name check that the serializer escapes them as \".
  ArchiveState state{ArchiveMeta{"My \"prompts\".xlsx", 1700000000}, small_catalog()};
  std::string counts_and_ranges =
      R"("counts":{"subjects":2,"outfits":2,"poses":0,"actions":0,"scenes":0},)"
      R"("ranges":{"subjects":{"minRow":2,"maxRow":3},)"
      R"("outfits":{"minLevel":1,"maxLevel":2,"minIndex":1,"maxIndex":3},"poses":null,"actions":null,"scenes":null}})";
  EXPECT_EQ(serialize_archive_status(archive_status_of(state)),
            R"({"loaded":true,"originalName":"My \"prompts\".xlsx","importedAt":1700000000,)" + counts_and_ranges);
  // Dropping only the meta keeps loaded true, because the catalog decides it; only the name and
  // time turn null.
  state.meta.reset();
  EXPECT_EQ(serialize_archive_status(archive_status_of(state)),
            R"({"loaded":true,"originalName":null,"importedAt":null,)" + counts_and_ranges);
}

TEST(SharedArchiveState, AHolderThatThrowsPoisonsTheLockForGood) {
  SharedArchiveState shared(ArchiveState{ArchiveMeta{"a.xlsx", 1}, small_catalog()});
  EXPECT_THROW(
      {
        auto guard = shared.lock();
        ASSERT_TRUE(guard.has_value());
        (*guard)->meta->originalName = "half changed";
        throw std::runtime_error("internal failure");
      },
      std::runtime_error);
  EXPECT_TRUE(shared.is_poisoned());
  // Two attempts show that a refused lock does not clear the poison.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto again = shared.lock();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), AppError::catalog("poisoned lock: another task failed inside"));
  }
}

TEST(SharedArchiveState, ANormalReturnOrAnExceptionCaughtInsideDoesNotPoison) {
  SharedArchiveState shared;
  {
    auto guard = shared.lock();
    ASSERT_TRUE(guard.has_value());
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
    auto moved = std::move(*guard);  // a moved-from guard releases nothing twice
    moved->meta = ArchiveMeta{"b.xlsx", 2};
  }
  // The guard's scope ended normally, so the exception caught inside it left no mark.
  EXPECT_FALSE(shared.is_poisoned());
  auto guard = shared.lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ((*guard)->meta->originalName, "b.xlsx");
}

}  // namespace
}  // namespace quorvane
