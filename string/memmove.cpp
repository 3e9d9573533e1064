#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// The direction comes from the two offsets alone: downward when dst's offset is above
// src's. Segments are not compared, as the target's code does not compare them.
far_ptr<void> memmove(far_ptr<void> dst, far_ptr<const void> src, size_t n) {
  platform::machine &m = platform::active_machine();
  platform::leaf_return_address ra(m);
  bool downward = dst.offset > src.offset;
  if (byte_runs::move_short_run(m, dst, src, n, downward)) [[likely]]
    return dst;
  return byte_runs::copy_block(dst, src, n, downward);
}

}  // namespace morvane
