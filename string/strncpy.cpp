#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// Copies up to the NUL of src or n characters, then fills the rest of the n positions with
// NULs; a source of n or more characters leaves dst without a NUL.
far_ptr<char> strncpy(far_ptr<char> dst, far_ptr<const char> src, size_t n) {
  platform::leaf_return_address ra(platform::active_machine());
  platform::u32 k = byte_runs::copy_string(dst, src, n);  // characters copied
  platform::active_machine().fill(dst.segment, static_cast<platform::u16>(dst.offset + k), n - k,
                                  0);
  return dst;
}

}  // namespace morvane
