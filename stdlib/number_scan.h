// What the number conversions share: the end of a scan and the scan of strtol and strtoul.
// Each character is classified by its unsigned value through the character tables, so
// that the characters 128 to 255, which belong to no class, end every number.
#pragma once

#include <morvane/stddef.h>
#include "string/byte_runs.h"

namespace morvane {

// Ends a scan of s that stopped `stop` characters in: stores s + stop through end when
// end is not null. A scan that took every character of the segment (stop is
// segment_bytes) would go on for ever: that stops the machine with the fault "string with
// no NUL in its segment".
inline void end_number_scan(far_ptr<const char> s, platform::u32 stop, far_ptr<far_ptr<char>> end) {
  if (stop == byte_runs::segment_bytes) byte_runs::runaway_string(s);
  if (end) *end = far_ptr<char>(s.segment, static_cast<platform::u16>(s.offset + stop));
}

// The digits (0 to 9) and letters (A or a as 10 up to Z or z as 35) at s as an integer in
// base, value = value * base + digit at 32 bits, wrapping; no digit is compared with the
// base and a letter counts only when base is above 10. With automatic_base, strtol's
// rules apply: a base of 0 becomes 8 at a first digit 0 and 10 at any other, and an x or
// X switches to base 16 while the base is still 0, or still the 8 that a leading 0 chose;
// any other x or X ends the number. Without it, x and X are letters like the others.
// Stores the stop position as end_number_scan does.
t_ulong scan_integer(far_ptr<const char> s, far_ptr<far_ptr<char>> end, t_int base,
                     bool automatic_base);

}  // namespace morvane
