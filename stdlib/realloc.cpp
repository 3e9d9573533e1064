#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "startup/block_size.h"

namespace morvane {

// Always moves: a new block, the old contents copied as far as both hold them, the old
// block freed. When no new block is to be had, p stays allocated and untouched.
far_ptr<void> realloc(far_ptr<void> p, size_t n) {
  platform::return_address ra;
  far_ptr<void> block = malloc(n);
  if (!block || !p) return block;
  memcpy(block, p, std::min(n, block_size(p)));
  free(p);
  return block;
}

}  // namespace morvane
