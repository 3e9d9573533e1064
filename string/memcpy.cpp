#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// Forward from the first byte: an overlapping copy gives what the byte loop gives.
far_ptr<void> memcpy(far_ptr<void> dst, far_ptr<const void> src, size_t n) {
  platform::leaf_return_address ra(platform::active_machine());
  byte_runs::copy_bytes(dst, src, n, false);
  return dst;
}

}  // namespace morvane
