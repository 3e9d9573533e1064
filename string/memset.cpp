/*
 * Fills n bytes through the machine's fill with the low 8 bits of c: 0x141 stores 0x41.
 */
#include <morvane/string.h>
#include <morvane/platform/stack.h>

namespace morvane {

far_ptr<void> memset(far_ptr<void> s, t_int c, size_t n) {
  platform::leaf_return_address ra(platform::active_machine());
  platform::active_machine().fill(s.segment, s.offset, n, static_cast<platform::u8>(c));
  return s;
}

}  // namespace morvane
