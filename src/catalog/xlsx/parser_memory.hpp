#pragma once

#include <expat.h>

#include "catalog/xlsx/memory_budget.hpp"

namespace quorvane::xlsx::detail {

// The XML parser's memory (its input buffer, the names of elements and attributes it keeps until
// the part ends, each open element's name), charged to the budget of the load it serves: a block
// is charged when the parser takes it and credited, to the same budget, when the parser frees it.
// A block the budget has no room for is not taken, and the parser then stops with
// XML_ERROR_NO_MEMORY.
const XML_Memory_Handling_Suite& budgeted_parser_memory();

// The parser's allocation functions take no context, so the budget is the one of the innermost
// scope alive on this thread: every call that lets the parser take memory (creating it, getting
// its buffer, parsing) runs inside one. Freeing needs none: each block names its budget.
class ParserMemoryScope {
 public:
  explicit ParserMemoryScope(MemoryBudget& budget);
  ~ParserMemoryScope();
  ParserMemoryScope(const ParserMemoryScope&) = delete;
  ParserMemoryScope& operator=(const ParserMemoryScope&) = delete;

 private:
  MemoryBudget* outer_;
};

}  // namespace quorvane::xlsx::detail
