#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include "startup/static_data.h"

namespace morvane {

void srand(t_unsigned seed) {
  platform::return_address ra;
  statics().rand_state = t_ulong(seed);
}

// A linear congruential step modulo 2^32; the result is bits 16 to 30 of the new state.
t_int rand() {
  platform::return_address ra;
  auto state = statics().rand_state;
  t_ulong next = state.get() * t_ulong(1103515245u) + t_ulong(12345u);
  state = next;
  return static_cast<t_int>((next.bits >> 16) & 0x7FFF);
}

}  // namespace morvane
