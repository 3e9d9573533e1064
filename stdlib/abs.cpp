#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>

namespace morvane {

// The most negative value has no positive counterpart and comes back unchanged, as the
// target's negation wraps.
t_int abs(t_int x) {
  platform::return_address ra;
  return x < 0 ? static_cast<t_int>(0u - static_cast<platform::u16>(x)) : x;
}

t_long labs(t_long x) {
  platform::return_address ra;
  return x < t_long(0) ? -x : x;
}

}  // namespace morvane
