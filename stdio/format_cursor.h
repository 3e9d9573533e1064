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
  platform::machine &machine = platform::active_machine();
  far_ptr<const char> at;
  far_ptr<const char> start;
  platform::u32 steps_left = byte_runs::segment_bytes;

  explicit format_cursor(far_ptr<const char> format) : at(format), start(format) {}
  // The byte at the position as an unsigned value 0..255.
  t_int current() const { return static_cast<t_int>(machine.read8(at.segment, at.offset)); }
  void step() {
    ++at;
    if (--steps_left == 0) byte_runs::runaway_string(start);
  }
  // n steps at once, n at most steps_left: the fault comes after the n-th, as it would.
  void advance(platform::u32 n) {
    at += static_cast<platform::u16>(n);
    steps_left -= n;
    if (steps_left == 0) byte_runs::runaway_string(start);
  }
  // The ordinary characters from the position on, at their host bytes: how many of at
  // most `limit` bytes lie before the next '%' or NUL, within the run that the position
  // starts (no wrap among them) and within the steps left.
  platform::u32 literal_run(platform::u32 limit) const {
    const platform::u8 *bytes = machine.host_byte(at.segment, at.offset);
    if (bytes[0] == 0 || bytes[0] == '%') return 0;  // a conversion or the end: no scan
    platform::u32 n = std::min({limit, steps_left, byte_runs::run_up(at.segment, at.offset)});
#if defined(__SSE2__)
    // 16 bytes a step: the bytes read past n lie in memory or its guard (n is within a run).
    for (platform::u32 i = 0; i < n; i += byte_runs::piece_bytes) {
      __m128i piece = byte_runs::load_piece(bytes + i);
      unsigned stops =
          byte_runs::nul_bits(piece) |
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, _mm_set1_epi8('%'))));
      if (stops != 0) return std::min<platform::u32>(n, i + std::countr_zero(stops));
    }
    return n;
#else
    platform::u32 i = 0;
    while (i < n && bytes[i] != 0 && bytes[i] != '%') ++i;
    return i;
#endif
  }
  const platform::u8 *host_bytes() const {
    return machine.host_byte(at.segment, at.offset);
  }
  // How many bytes from the position on may be read at their host bytes as one stretch of
  // at most `limit`: within the run that the position starts and within the steps left.
  platform::u32 reach(platform::u32 limit) const {
    return std::min({limit, steps_left, byte_runs::run_up(at.segment, at.offset)});
  }
};

}  // namespace morvane
