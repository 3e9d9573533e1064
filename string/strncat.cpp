#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// Appends up to n characters of src and always a NUL after them: up to n+1 bytes.
far_ptr<char> strncat(far_ptr<char> dst, far_ptr<const char> src, size_t n) {
  platform::return_address ra;
  far_ptr<char> end = dst + byte_runs::string_length(dst);
  platform::u32 k = byte_runs::find_byte(src, n, 0);  // characters appended
  platform::u32 read = std::min<platform::u32>(k + 1, n);
  if (byte_runs::disjoint(end, k + 1, src, read)) {
    byte_runs::copy_bytes(end, src, k, false);
  } else {
    // Overlapping: the bytes stored can change what is read next.
    for (k = 0; k < n; ++k) {
      char c = src[k];
      if (c == 0) break;
      end[k] = c;
    }
  }
  end[k] = 0;
  return dst;
}

}  // namespace morvane
