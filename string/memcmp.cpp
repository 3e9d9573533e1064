#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

t_int memcmp(far_ptr<const void> a, far_ptr<const void> b, size_t n) {
  platform::return_address ra;
  t_int result = 0;
  byte_runs::scan_pair(a, b, n,
                       [&](std::span<const platform::u8> x, std::span<const platform::u8> y) {
                         // The host's memcmp orders by the first differing byte as unsigned chars.
                         int order = std::memcmp(x.data(), y.data(), x.size());
                         result = static_cast<t_int>((order > 0) - (order < 0));
                         return order == 0 ? x.size() : 0;
                       });
  return result;
}

}  // namespace morvane
