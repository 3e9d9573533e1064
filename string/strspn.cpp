#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// The length of the leading run of s made of characters in set.
size_t strspn(far_ptr<const char> s, far_ptr<const char> set) {
  platform::return_address ra;
  byte_runs::char_set members(set);
  platform::u32 at = byte_runs::scan(s.segment, s.offset, byte_runs::segment_bytes,
                                     [&](std::span<const platform::u8> run) {
                                       for (std::size_t k = 0; k < run.size(); ++k) {
                                         if (run[k] == 0 || !members.contains(run[k])) return k;
                                       }
                                       return run.size();
                                     });
  if (at == byte_runs::segment_bytes) byte_runs::runaway_string(s);
  return static_cast<size_t>(at);
}

}  // namespace morvane
