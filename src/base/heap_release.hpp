#pragma once

namespace quorvane {

// Returns the heap's free pages to the system: after a burst of short-lived allocations the heap
// would otherwise keep them, and a program open all day would show them as its own.
void give_back_freed_heap();

}  // namespace quorvane
