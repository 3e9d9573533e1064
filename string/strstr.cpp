#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

namespace {

using platform::u16;
using platform::u32;

far_ptr<char> at_position(far_ptr<const char> s, u32 i) {
  return far_ptr<char>(s.segment, static_cast<u16>(s.offset + i));
}

// The byte loop: at each position of s in turn compare sub with s from there. After a
// whole segment of positions, or of matching characters, it would only repeat.
far_ptr<char> search_by_bytes(far_ptr<const char> s, far_ptr<const char> sub) {
  const platform::machine &m = platform::active_machine();
  for (u32 i = 0; i < byte_runs::segment_bytes; ++i) {
    u32 k = 0;
    for (; k < byte_runs::segment_bytes; ++k) {
      char want = sub[k];
      if (want == 0) return at_position(s, i);
      if (m.read8(s.segment, static_cast<u16>(s.offset + i + k)) != static_cast<platform::u8>(want))
        break;
    }
    if (k == byte_runs::segment_bytes) byte_runs::runaway_string(sub);
    if (s[i] == 0) return nullptr;
  }
  byte_runs::runaway_string(s);
}

}  // namespace

// The first position of s at which the whole of sub occurs; an empty sub gives s.
far_ptr<char> strstr(far_ptr<const char> s, far_ptr<const char> sub) {
  platform::leaf_return_address ra(platform::active_machine());
  platform::machine &m = platform::active_machine();
  u32 s_length = byte_runs::find_byte(s, byte_runs::segment_bytes, 0);
  u32 sub_length = byte_runs::find_byte(sub, byte_runs::segment_bytes, 0);
  // Two terminated strings that each lie in one run: the host's search finds the same
  // first position, since a match cannot run past the NUL of s.
  if (byte_runs::run_up(s.segment, s.offset) > s_length &&
      byte_runs::run_up(sub.segment, sub.offset) > sub_length) {
    std::span<const platform::u8> text = m.contiguous(s.segment, s.offset, s_length);
    std::span<const platform::u8> pattern = m.contiguous(sub.segment, sub.offset, sub_length);
    std::string_view haystack(reinterpret_cast<const char *>(text.data()), text.size());
    std::string_view needle(reinterpret_cast<const char *>(pattern.data()), pattern.size());
    std::size_t at = haystack.find(needle);
    if (at == std::string_view::npos) return nullptr;
    return at_position(s, static_cast<u32>(at));
  }
  return search_by_bytes(s, sub);
}

}  // namespace morvane
