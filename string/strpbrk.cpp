#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// The first character of s that is in set, or null when s ends first.
far_ptr<char> strpbrk(far_ptr<const char> s, far_ptr<const char> set) {
  platform::leaf_return_address ra(platform::active_machine());
  auto at = static_cast<platform::u16>(byte_runs::leading_run(s, set, false));
  far_ptr<char> found(s.segment, static_cast<platform::u16>(s.offset + at));
  if (*found == '\0') return nullptr;
  return found;
}

}  // namespace morvane
