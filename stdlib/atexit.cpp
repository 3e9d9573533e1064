#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include "startup/static_data.h"

namespace morvane {

// Stores the function in the first empty slot. A null function "registers" too but
// leaves its slot empty.
t_int atexit(far_fn<void()> func) {
  platform::return_address ra;
  auto table = statics().atexit_table;
  for (t_unsigned i = 0; i < atexit_slots; ++i) {
    if (!far_fn<void()>(table[i])) {
      table[i] = func;
      return 0;
    }
  }
  return -1;
}

}  // namespace morvane
