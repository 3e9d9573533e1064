#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include "stdlib/number_scan.h"

namespace morvane {

// A base of 0 asks for the automatic base and its x rule.
t_long strtol(far_ptr<const char> s, far_ptr<far_ptr<char>> end, t_int base) {
  platform::return_address ra;
  return t_long(scan_integer(s, end, base, true));
}

}  // namespace morvane
