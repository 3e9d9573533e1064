/*
 * Converts through strtod; the null end pointer drops where parsing stopped.
 */
#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>

namespace morvane {

double atof(far_ptr<const char> s) {
  platform::return_address ra;
  return strtod(s, nullptr);
}

}  // namespace morvane
