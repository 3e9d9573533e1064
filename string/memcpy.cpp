#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// Forward from the first byte: an overlapping copy gives what the byte loop gives.
far_ptr<void> memcpy(far_ptr<void> dst, far_ptr<const void> src, size_t n) {
  platform::machine &m = platform::active_machine();
  platform::leaf_return_address ra(m);
  if (byte_runs::move_short_run(m, dst, src, n, false)) [[likely]]
    return dst;
  return byte_runs::copy_block(dst, src, n, false);
}

}  // namespace morvane
