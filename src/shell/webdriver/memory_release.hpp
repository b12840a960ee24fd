#pragma once

namespace quorvane::webdriver {

// Large request bodies come and go in bursts. The C library raises the size above which a block
// gets a mapping of its own each time such a block is freed, so after the first large body the
// later ones are carved from the heaps of the handler threads, which keep that memory once the
// bodies are gone. Fixing the size keeps every large block in a mapping returned whole when freed.
void keep_large_blocks_apart();

}  // namespace quorvane::webdriver
