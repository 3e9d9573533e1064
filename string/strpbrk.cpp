#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// The first character of s that is in set, or null when s ends first.
far_ptr<char> strpbrk(far_ptr<const char> s, far_ptr<const char> set) {
  platform::return_address ra;
  byte_runs::char_set members(set);
  bool found = false;
  platform::u32 at = byte_runs::scan(s.segment, s.offset, byte_runs::segment_bytes,
                                     [&](std::span<const platform::u8> run) {
                                       for (std::size_t k = 0; k < run.size(); ++k) {
                                         if (run[k] == 0) return k;
                                         if (members.contains(run[k])) {
                                           found = true;
                                           return k;
                                         }
                                       }
                                       return run.size();
                                     });
  if (at == byte_runs::segment_bytes) byte_runs::runaway_string(s);
  if (!found) return nullptr;
  return far_ptr<char>(s.segment, static_cast<platform::u16>(s.offset + at));
}

}  // namespace morvane
