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

// Where with_literal_pool puts each part of a data segment, found without building it:
// the program's own statics from own_base (when it has any), the pool from literal_base,
// `size` bytes in all; nothing when that would not fit one 64 KB segment.
struct data_layout {
  u16 own_base = 0;
  u16 literal_base = 0;
  u32 size = 0;
};
std::optional<data_layout> lay_out_data(const data_image &library_statics,
                                        const data_image &own_statics);
// Loads the parts of a data segment at data_segment:0000 where the layout puts them, the
// zero byte that may lie between the library's statics and the program's own included,
// and relocates their far pointers: the bytes with_literal_pool would give, loaded with
// no copy of the whole made on the host.
void load_program_data(machine &m, const data_layout &layout, const data_image &library_statics,
                       const data_image &own_statics, u16 data_segment, u16 code_segment);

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
