#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include "stdlib/number_scan.h"

namespace morvane {

// A base of 0 reads as strtol reads it (0x1F is 31, 017 is 15); any other base takes x
// and X as letter digits of value 33.
t_ulong strtoul(far_ptr<const char> s, far_ptr<far_ptr<char>> end, t_int base) {
  platform::return_address ra;
  return scan_integer(s, end, base, base == 0);
}

}  // namespace morvane
