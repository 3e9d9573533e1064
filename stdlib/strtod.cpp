#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include "ctype/char_tables.h"
#include "stdlib/number_scan.h"

namespace morvane {

// Digits only: no sign, point or exponent. The value is the target's IEEE double; a long
// run grows to infinity.
double strtod(far_ptr<const char> s, far_ptr<far_ptr<char>> end) {
  platform::return_address ra;
  double value = 0.0;
  platform::u32 stop = byte_runs::scan(s.segment, s.offset, byte_runs::segment_bytes,
                                       [&](std::span<const platform::u8> run) {
                                         for (std::size_t k = 0; k < run.size(); ++k) {
                                           if (!(char_class(run[k]) & class_digit)) return k;
                                           value = value * 10.0 + static_cast<double>(run[k] - '0');
                                         }
                                         return run.size();
                                       });
  end_number_scan(s, stop, end);
  return value;
}

}  // namespace morvane
