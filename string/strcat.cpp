/*
 * Appends src by copying it from dst's terminating NUL onward.
 */
#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

far_ptr<char> strcat(far_ptr<char> dst, far_ptr<const char> src) {
  platform::leaf_return_address ra(platform::active_machine());
  // With a limit of segment_bytes, a src without a NUL faults instead of being cut short.
  byte_runs::copy_string(dst + byte_runs::string_length(dst), src, byte_runs::segment_bytes);
  return dst;
}

}  // namespace morvane
