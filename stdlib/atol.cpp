/*
 * Converts through strtol in fixed base 10, so "010" gives 10.
 */
#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>

namespace morvane {

t_long atol(far_ptr<const char> s) {
  platform::return_address ra;
  return strtol(s, nullptr, 10);
}

}  // namespace morvane
