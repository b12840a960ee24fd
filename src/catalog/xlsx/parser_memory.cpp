#include "catalog/xlsx/parser_memory.hpp"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace quorvane::xlsx::detail {

namespace {

thread_local MemoryBudget* current_budget = nullptr;

// Written before each block the parser gets: the block's charge, which names its budget (none
// for a block taken outside any scope). Its size keeps the block aligned as malloc's are.
struct alignas(std::max_align_t) BlockHead {
  BudgetCharge charge;  // the block's bytes, this head included
};

void* block_after(BlockHead* head) { return head + 1; }
BlockHead* head_of(void* block) { return static_cast<BlockHead*>(block) - 1; }

BudgetCharge charge_of_scope() {
  return current_budget != nullptr ? BudgetCharge(*current_budget) : BudgetCharge();
}

void* XMLCALL budgeted_malloc(std::size_t size) {
  if (size > ~std::size_t{0} - sizeof(BlockHead)) return nullptr;
  const std::size_t bytes = size + sizeof(BlockHead);
  BudgetCharge charge = charge_of_scope();
  if (!charge.resize(bytes)) return nullptr;
  void* raw = std::malloc(bytes);
  if (raw == nullptr) return nullptr;
  return block_after(new (raw) BlockHead{std::move(charge)});
}

void XMLCALL budgeted_free(void* block) {
  if (block == nullptr) return;
  BlockHead* head = head_of(block);
  head->~BlockHead();
  std::free(head);
}

void* XMLCALL budgeted_realloc(void* block, std::size_t size) {
  if (block == nullptr) return budgeted_malloc(size);
  if (size > ~std::size_t{0} - sizeof(BlockHead)) return nullptr;
  const std::size_t bytes = size + sizeof(BlockHead);
  BlockHead* head = head_of(block);
  // The charge leaves the head while realloc moves the block, and goes back into it after.
  BudgetCharge charge = std::move(head->charge);
  head->~BlockHead();
  const std::uint64_t old_bytes = charge.bytes();
  // Growing is charged before the memory is taken; a block left where it was keeps its charge.
  void* raw = bytes > old_bytes && !charge.resize(bytes) ? nullptr : std::realloc(static_cast<void*>(head), bytes);
  if (raw == nullptr) {
    (void)charge.resize(old_bytes);
    new (head) BlockHead{std::move(charge)};
    return nullptr;
  }
  (void)charge.resize(bytes);
  return block_after(new (raw) BlockHead{std::move(charge)});
}

constexpr XML_Memory_Handling_Suite kSuite = {budgeted_malloc, budgeted_realloc, budgeted_free};

}  // namespace

const XML_Memory_Handling_Suite& budgeted_parser_memory() { return kSuite; }

ParserMemoryScope::ParserMemoryScope(MemoryBudget& budget) : outer_(current_budget) { current_budget = &budget; }
ParserMemoryScope::~ParserMemoryScope() { current_budget = outer_; }

}  // namespace quorvane::xlsx::detail
