/*
 * Orders two far strings through the shared run comparison, which is bounded at one segment of
 * bytes.
 */
#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

t_int strcmp(far_ptr<const char> a, far_ptr<const char> b) {
  platform::leaf_return_address ra(platform::active_machine());
  return byte_runs::compare_strings(a, b, byte_runs::segment_bytes);
}

}  // namespace morvane
