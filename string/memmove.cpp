#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// The direction comes from the two offsets alone: downward when dst's offset is above
// src's. Segments are not compared, as the target's code does not compare them.
far_ptr<void> memmove(far_ptr<void> dst, far_ptr<const void> src, size_t n) {
  platform::leaf_return_address ra(platform::active_machine());
  byte_runs::copy_bytes(dst, src, n, dst.offset > src.offset);
  return dst;
}

}  // namespace morvane
