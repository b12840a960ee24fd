#include "catalog/xlsx/parser_memory.hpp"

#include <cstddef>
#include <cstdlib>

namespace quorvane::xlsx::detail {

namespace {

thread_local MemoryBudget* current_budget = nullptr;

// Written before each block the parser gets; its size keeps the block aligned as malloc's are.
struct alignas(std::max_align_t) BlockHead {
  MemoryBudget* budget;  // null for a block taken outside any scope: never charged
  std::size_t bytes;     // charged, this head included
};

void* block_after(BlockHead* head) { return head + 1; }
BlockHead* head_of(void* block) { return static_cast<BlockHead*>(block) - 1; }

void* XMLCALL budgeted_malloc(std::size_t size) {
  if (size > ~std::size_t{0} - sizeof(BlockHead)) return nullptr;
  const std::size_t bytes = size + sizeof(BlockHead);
  MemoryBudget* budget = current_budget;
  if (budget != nullptr && !budget->charge(bytes)) return nullptr;
  void* raw = std::malloc(bytes);
  if (raw == nullptr) {
    if (budget != nullptr) budget->credit(bytes);
    return nullptr;
  }
  auto* head = static_cast<BlockHead*>(raw);
  *head = BlockHead{budget, bytes};
  return block_after(head);
}

void XMLCALL budgeted_free(void* block) {
  if (block == nullptr) return;
  BlockHead* head = head_of(block);
  if (head->budget != nullptr) head->budget->credit(head->bytes);
  std::free(head);
}

void* XMLCALL budgeted_realloc(void* block, std::size_t size) {
  if (block == nullptr) return budgeted_malloc(size);
  if (size > ~std::size_t{0} - sizeof(BlockHead)) return nullptr;
  BlockHead* head = head_of(block);
  MemoryBudget* budget = head->budget;
  const std::size_t old_bytes = head->bytes;
  const std::size_t bytes = size + sizeof(BlockHead);
  if (budget != nullptr && bytes > old_bytes && !budget->charge(bytes - old_bytes)) return nullptr;
  void* raw = std::realloc(head, bytes);
  if (raw == nullptr) {
    if (budget != nullptr && bytes > old_bytes) budget->credit(bytes - old_bytes);
    return nullptr;
  }
  head = static_cast<BlockHead*>(raw);
  if (budget != nullptr && bytes < old_bytes) budget->credit(old_bytes - bytes);
  head->bytes = bytes;
  return block_after(head);
}

constexpr XML_Memory_Handling_Suite kSuite = {budgeted_malloc, budgeted_realloc, budgeted_free};

}  // namespace

const XML_Memory_Handling_Suite& budgeted_parser_memory() { return kSuite; }

ParserMemoryScope::ParserMemoryScope(MemoryBudget& budget) : outer_(current_budget) { current_budget = &budget; }
ParserMemoryScope::~ParserMemoryScope() { current_budget = outer_; }

}  // namespace quorvane::xlsx::detail
