#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// Appends up to n characters of src and always a NUL after them: up to n+1 bytes.
far_ptr<char> strncat(far_ptr<char> dst, far_ptr<const char> src, size_t n) {
  platform::leaf_return_address ra(platform::active_machine());
  far_ptr<char> end = dst + byte_runs::string_length(dst);
  platform::u32 k = byte_runs::copy_string(end, src, n);  // characters appended
  if (k == n) end[k] = 0;                                 // no NUL among the n bytes copied
  return dst;
}

}  // namespace morvane
