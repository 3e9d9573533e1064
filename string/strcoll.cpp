#include <morvane/string.h>
#include <morvane/platform/stack.h>

namespace morvane {

// The only locale is the standard C one, whose collation is strcmp's order.
t_int strcoll(far_ptr<const char> a, far_ptr<const char> b) {
  platform::return_address ra;
  return strcmp(a, b);
}

}  // namespace morvane
