/*
 * Turns the index that find_byte gives into a far pointer, or a null one when that index is n.
 */
#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

far_ptr<void> memchr(far_ptr<const void> s, t_int c, size_t n) {
  platform::leaf_return_address ra(platform::active_machine());
  platform::u32 at = byte_runs::find_byte(s, n, static_cast<platform::u8>(c));
  if (at == n) return platform::make_far_ptr<void>(0, 0);
  // The cast wraps within the segment: offset 0xFFFF with index 2 gives offset 1.
  return platform::make_far_ptr<void>(s.segment, static_cast<platform::u16>(s.offset + at));
}

}  // namespace morvane
