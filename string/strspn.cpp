#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// The length of the leading run of s made of characters in set.
size_t strspn(far_ptr<const char> s, far_ptr<const char> set) {
  platform::leaf_return_address ra(platform::active_machine());
  return static_cast<size_t>(byte_runs::leading_run(s, set, true));
}

}  // namespace morvane
