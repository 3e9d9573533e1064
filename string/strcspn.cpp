#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// The offset of the first character of s that is in set, or the length of s.
size_t strcspn(far_ptr<const char> s, far_ptr<const char> set) {
  platform::leaf_return_address ra(platform::active_machine());
  return static_cast<size_t>(byte_runs::leading_run(s, set, false));
}

}  // namespace morvane
