#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// Copies up to the NUL of src or n characters, then fills the rest of the n positions with
// NULs; a source of n or more characters leaves dst without a NUL.
far_ptr<char> strncpy(far_ptr<char> dst, far_ptr<const char> src, size_t n) {
  platform::return_address ra;
  platform::machine &m = platform::active_machine();
  platform::u32 k = byte_runs::find_byte(src, n, 0);  // characters copied
  platform::u32 read = std::min<platform::u32>(k + 1, n);
  if (byte_runs::disjoint(dst, n, src, read)) {
    byte_runs::copy_bytes(dst, src, k, false);
  } else {
    // Overlapping: the bytes stored can change what is read next.
    for (k = 0; k < n; ++k) {
      char c = src[k];
      if (c == 0) break;
      dst[k] = c;
    }
  }
  m.fill(dst.segment, static_cast<platform::u16>(dst.offset + k), n - k, 0);
  return dst;
}

}  // namespace morvane
