/*
 * Tests MemoryBudget, a byte limit, and BudgetCharge, a share of that limit which a charge
 * resizes, hands on by move or absorb, and gives back when it is destroyed, reassigned or
 * released. A charge made without a budget accepts any size.
 */
#include "catalog/xlsx/memory_budget.hpp"

#include <memory>
#include <utility>

#include <gtest/gtest.h>

namespace quorvane::xlsx {
namespace {

TEST(BudgetCharge, HoldsWhatItWasResizedToAndGivesBackOnlyThat) {
  MemoryBudget budget(100);
  {
    BudgetCharge table(budget);
    BudgetCharge buffer(budget);
    ASSERT_TRUE(table.resize(60));
    ASSERT_TRUE(buffer.resize(30));
    // 60 + 50 would pass the limit of 100.
    EXPECT_FALSE(buffer.resize(50)) << "past the limit";
    EXPECT_EQ(buffer.bytes(), 30u) << "a refused charge changes nothing";
    EXPECT_TRUE(budget.exhausted());
    // Resizing to what is already held, or below it, never gives back what another holder holds.
    ASSERT_TRUE(table.resize(60));
    ASSERT_TRUE(table.resize(10));
    ASSERT_TRUE(table.resize(10));
    // The table now holds 10 and the buffer 30.
    EXPECT_EQ(budget.used(), 40u);
    EXPECT_FALSE(table.grow(~std::uint64_t{0})) << "a sum that would wrap";

    // Moving hands the 30 bytes on rather than giving them back.
    BudgetCharge moved = std::move(buffer);
    EXPECT_EQ(buffer.bytes(), 0u);
    EXPECT_EQ(budget.used(), 40u);
    table.absorb(std::move(moved));
    EXPECT_EQ(table.bytes(), 40u);
    EXPECT_EQ(budget.used(), 40u);

    BudgetCharge other(budget);
    ASSERT_TRUE(other.resize(5));
    other = BudgetCharge(budget);  // what it held goes back as it takes the new charge
    EXPECT_EQ(budget.used(), 40u);
  }
  EXPECT_EQ(budget.used(), 0u) << "each charge gave back what it held as it went";

  BudgetCharge unbudgeted;
  ASSERT_TRUE(unbudgeted.resize(~std::uint64_t{0}));
  unbudgeted.release();
}

#if !defined(NDEBUG)
// Debug builds abort when a charge is reassigned after its budget is gone, or when it absorbs a
// charge of another budget.
TEST(BudgetChargeDeathTest, ADebugBuildStopsOnAChargeMisplaced) {
  EXPECT_DEATH(
      {
        auto budget = std::make_unique<MemoryBudget>(100);
        BudgetCharge charge(*budget);
        (void)charge.resize(10);
        budget.reset();
        charge = BudgetCharge();
      },
      "a charge outlived its budget");
  EXPECT_DEATH(
      {
        MemoryBudget first(100);
        MemoryBudget second(100);
        BudgetCharge a(first);
        BudgetCharge b(second);
        (void)b.resize(10);
        a.absorb(std::move(b));
      },
      "absorbed from another budget");
}
#endif

}  // namespace
}  // namespace quorvane::xlsx
