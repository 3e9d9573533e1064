#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include "stdlib/sort.h"

namespace morvane {

// Halves the count around the middle element; the key is always the comparison's first
// argument. Of several equal elements, the first one met is returned.
far_ptr<void> bsearch(far_ptr<const void> key, far_ptr<const void> base, size_t count, size_t size,
                      compare_fn compare) {
  platform::machine &m = platform::active_machine();
  platform::return_address ra(m);
  if (count == 0) return nullptr;
  platform::far_calls_in_loop<t_int(far_ptr<const void>, far_ptr<const void>)> calls(m, compare);
  far_ptr<const u8> low = platform::far_cast<const u8>(base);
  do {
    size_t half = count / 2;
    far_ptr<const u8> p = low + static_cast<platform::u16>(static_cast<platform::u32>(half) * size);
    t_int r = calls(key, p);
    if (r == 0) return platform::far_cast<void>(p);
    if (r > 0) {
      low = p + size;
      count = static_cast<size_t>(count - half - 1);
    } else {
      count = half;
    }
  } while (count != 0);
  return nullptr;
}

}  // namespace morvane
