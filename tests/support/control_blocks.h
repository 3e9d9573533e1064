// The kernel's memory control blocks as the running program finds them in memory.
#pragma once

#include <morvane/platform/dos.h>

namespace morvane::test {

struct control_block {
  platform::u16 segment = 0;  // of the control block itself
  char signature = 0;         // 'M', or 'Z' for the last
  platform::u16 owner = 0, size = 0;
  bool operator==(const control_block &) const = default;
};

// The chain from the arena's first segment to the first block not marked 'M' (at most
// 32 blocks, and none beyond the top of memory).
inline std::vector<control_block> control_blocks() {
  platform::machine &m = platform::active_machine();
  std::vector<control_block> chain;
  platform::u32 seg = platform::first_arena_segment;
  while (seg <= platform::top_of_memory && chain.size() < 32) {
    auto s = static_cast<platform::u16>(seg);
    chain.push_back({s, static_cast<char>(m.read8(s, 0)), m.read16(s, 1), m.read16(s, 3)});
    if (chain.back().signature != 'M') break;
    seg += chain.back().size + 1u;
  }
  return chain;
}

}  // namespace morvane::test
