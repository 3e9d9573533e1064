#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include "stdlib/sort.h"

namespace morvane {

// Halves the count around the middle element; the key is always the comparison's first
// argument. Of several equal elements, the first one met is returned. The elements are
// offsets of base's segment, as far pointer arithmetic steps them.
far_ptr<void> bsearch(far_ptr<const void> key, far_ptr<const void> base, size_t count, size_t size,
                      compare_fn compare) {
  platform::machine &m = platform::active_machine();
  platform::return_address ra(m);
  if (count == 0) return nullptr;
  platform::far_calls_in_loop<t_int(far_ptr<const void>, far_ptr<const void>)> calls(m, compare);
  const platform::u16 segment = base.segment;
  platform::u16 low = base.offset;
  do {
    size_t half = count / 2;
    auto at = static_cast<platform::u16>(low + static_cast<platform::u32>(half) * size);
    t_int r = calls(key, far_ptr<const void>(segment, at));
    if (r == 0) return far_ptr<void>(segment, at);
    if (r > 0) {
      low = static_cast<platform::u16>(at + size);
      count = static_cast<size_t>(count - half - 1);
    } else {
      count = half;
    }
  } while (count != 0);
  return nullptr;
}

}  // namespace morvane
