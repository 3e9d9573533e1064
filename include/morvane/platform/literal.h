// Far string literals: "text"_far is a far pointer to one object per distinct literal
// in the running program's data segment.
#pragma once

#include <morvane/platform/far_ptr.h>
#include <morvane/platform/image.h>

namespace morvane::platform {

template <std::size_t N>
struct fixed_string {
  char chars[N]{};
  constexpr fixed_string(const char (&text)[N]) { std::copy_n(text, N, chars); }
};

// Every literal of the program, laid out once, in content order, after the rest of the
// program's static data.
class literal_pool {
 public:
  static u16 add(std::string_view bytes_with_nul);
  static u16 offset_of(u16 registration);  // from the start of the pool
  static const data_image &image();
};

// A program's data segment: its static data, then the literal pool.
struct program_data {
  data_image image;
  u16 literal_base;
};
program_data with_literal_pool(const data_image &statics);
// The library's statics, the program's own (when it has any) from own_statics_offset,
// then the literal pool; nothing when that would not fit one 64 KB segment.
std::optional<program_data> with_literal_pool(const data_image &library_statics,
                                              const data_image &own_statics);

template <fixed_string S>
inline const u16 literal_registration = literal_pool::add(std::string_view(S.chars,
                                                                           sizeof S.chars));

template <fixed_string S>
far_ptr<const char> operator""_far() {
  static_assert(sizeof S.chars <= 0x8000, "literal too long");
  const machine &m = active_machine();
  return far_ptr<const char>(
      m.process.data_segment,
      static_cast<u16>(m.process.literal_base + literal_pool::offset_of(literal_registration<S>)));
}

}  // namespace morvane::platform
