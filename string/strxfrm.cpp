#include <morvane/string.h>
#include <morvane/platform/stack.h>

namespace morvane {

// The transformation is the identity: src and its NUL are copied only when they fit in n
// positions; the length of src is returned either way.
size_t strxfrm(far_ptr<char> dst, far_ptr<const char> src, size_t n) {
  platform::return_address ra;
  size_t length = strlen(src);
  if (length < n) memcpy(dst, src, static_cast<size_t>(length + 1));
  return length;
}

}  // namespace morvane
