/*
 * Measures a far string with the shared run scanner and narrows the count to size_t.
 */
#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

size_t strlen(far_ptr<const char> s) {
  platform::leaf_return_address ra(platform::active_machine());
  return static_cast<size_t>(byte_runs::string_length(s));
}

}  // namespace morvane
