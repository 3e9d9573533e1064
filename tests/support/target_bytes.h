// Moving test bytes in and out of the running program's memory.
#pragma once

#include <morvane/platform/far_ptr.h>
#include <morvane/platform/machine.h>
#include <morvane/stdlib.h>
#include "startup/static_data.h"

namespace morvane::test {

inline void put_bytes(platform::u16 segment, platform::u16 offset, std::string_view bytes) {
  platform::active_machine().write_block(
      segment, offset,
      std::span(reinterpret_cast<const platform::u8 *>(bytes.data()), bytes.size()));
}

inline std::string get_bytes(platform::u16 segment, platform::u16 offset, std::size_t count) {
  std::string bytes(count, '\0');
  platform::active_machine().read_block(
      segment, offset, std::span(reinterpret_cast<platform::u8 *>(bytes.data()), count));
  return bytes;
}

// A copy of s and a NUL after it, in a block the program allocates.
inline far_ptr<char> in_target(std::string_view s) {
  far_ptr<char> p = platform::far_cast<char>(malloc(static_cast<size_t>(s.size() + 1)));
  put_bytes(p.segment, p.offset, s);
  p[static_cast<platform::u16>(s.size())] = '\0';
  return p;
}

inline std::string from_target(far_ptr<const char> p, platform::u16 n) {
  return get_bytes(p.segment, p.offset, n);
}

// A block of n bytes the program allocates, for a test to read into or write from.
inline far_ptr<char> target_block(std::size_t n) {
  return platform::far_cast<char>(malloc(static_cast<size_t>(n)));
}

// n bytes of the letters a to z over and over: no NUL, CR or LF among them.
inline std::string letter_pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// The library's static data of the running program, as bytes: to show that a call
// changed nothing there, or exactly what it meant to.
inline std::string statics_bytes() {
  return get_bytes(platform::active_machine().regs.ds, 0, library_statics::record_size);
}

}  // namespace morvane::test
