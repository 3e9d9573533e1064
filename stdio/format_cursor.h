// The position of a printf or scanf walk in its format.
#pragma once

#include <morvane/stddef.h>
#include "string/byte_runs.h"

namespace morvane {

// Every step over a format byte is counted: a walk that has stepped over a whole segment
// of bytes without meeting a NUL (a format with none, or one that the output into an
// overlapping buffer keeps rewriting) would never end, so its 65536th step stops the
// machine with the fault strlen gives such a string, naming the format.
struct format_cursor {
  far_ptr<const char> at;
  far_ptr<const char> start;
  platform::u32 steps_left = byte_runs::segment_bytes;

  explicit format_cursor(far_ptr<const char> format) : at(format), start(format) {}
  // The byte at the position as an unsigned value 0..255.
  t_int current() const { return static_cast<t_int>(static_cast<platform::u8>(*at)); }
  void step() {
    ++at;
    if (--steps_left == 0) byte_runs::runaway_string(start);
  }
};

}  // namespace morvane
