// What the number conversions share: the scan of a number and the integer scan of strtol
// and strtoul. Each character is classified by its unsigned value through the character
// tables, so that the characters 128 to 255, which belong to no class, end every number.
#pragma once

#include <morvane/stddef.h>
#include "string/byte_runs.h"

namespace morvane {

// Hands the characters at s to take (bool take(u8 c)), first to last, until it answers
// false, and stores the position of that character through end when end is not null. A
// scan that takes every character of the segment would go on for ever: that stops the
// machine with the fault "string with no NUL in its segment".
template <class Take>
void scan_number(far_ptr<const char> s, far_ptr<far_ptr<char>> end, Take take) {
  auto take_run = [&](std::span<const platform::u8> run) {
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (!take(run[k])) return k;
    }
    return run.size();
  };
  platform::u32 stop = byte_runs::scan(s.segment, s.offset, byte_runs::segment_bytes, take_run);
  if (stop == byte_runs::segment_bytes) byte_runs::runaway_string(s);
  if (end) *end = far_ptr<char>(s.segment, static_cast<platform::u16>(s.offset + stop));
}

// The digits (0 to 9) and letters (A or a as 10 up to Z or z as 35) at s as an integer in
// base, value = value * base + digit at 32 bits, wrapping; no digit is compared with the
// base and a letter counts only when base is above 10. With automatic_base, strtol's
// rules apply: a base of 0 becomes 8 at a first digit 0 and 10 at any other, and an x or
// X switches to base 16 while the base is still 0, or still the 8 that a leading 0 chose;
// any other x or X ends the number. Without it, x and X are letters like the others.
// Stores the stop position as scan_number does.
t_ulong scan_integer(far_ptr<const char> s, far_ptr<far_ptr<char>> end, t_int base,
                     bool automatic_base);

}  // namespace morvane
