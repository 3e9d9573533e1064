/*
 * Compares two blocks through compare_bytes, which reduces the host's result to its sign: -1, 0 or
 * 1.
 */
#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

t_int memcmp(far_ptr<const void> a, far_ptr<const void> b, size_t n) {
  platform::leaf_return_address ra(platform::active_machine());
  return byte_runs::compare_bytes(a, b, n);
}

}  // namespace morvane
