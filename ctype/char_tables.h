// The three character tables of the library's static data and the one way to read them.
// Each table has 257 entries, the first for EOF; the library keeps a far pointer to each
// table's entry for character 0, so the character value itself is the index.
#pragma once

#include <morvane/platform/image.h>
#include <morvane/stddef.h>
#include "startup/static_data.h"

namespace morvane {

// Class bits of char_class_table.
inline constexpr t_int class_alnum = 0x001;
inline constexpr t_int class_alpha = 0x002;
inline constexpr t_int class_cntrl = 0x004;
inline constexpr t_int class_digit = 0x008;
inline constexpr t_int class_graph = 0x010;
inline constexpr t_int class_lower = 0x020;
inline constexpr t_int class_print = 0x040;
inline constexpr t_int class_punct = 0x080;
inline constexpr t_int class_space = 0x100;
inline constexpr t_int class_upper = 0x200;
inline constexpr t_int class_xdigit = 0x400;

inline constexpr platform::u16 char_table_entries = 257;

// The index for c: EOF and 0..255 as they are. Any other value reads the entry of its low
// byte, so that a char above 127 passed sign-extended (-128..-2) reads the entry of the
// unsigned character and no value reads outside the tables. Character 255 passed so is
// -1, which is EOF: it reads EOF's entry (no class, and EOF from the case mappings).
constexpr t_int char_table_index(t_int c) {
  return c == -1 ? c : static_cast<t_int>(c & 0xFF);
}

// The entry of c in char_class_table, lower_table and upper_table.
inline t_int char_class(t_int c) {
  return statics().char_class_base.get()[char_table_index(c)];
}
inline t_int lower_of(t_int c) {
  return statics().lower_base.get()[char_table_index(c)];
}
inline t_int upper_of(t_int c) {
  return statics().upper_base.get()[char_table_index(c)];
}

// Lays the three tables and their far pointers into the library's initial image.
void put_char_tables(platform::data_image &image);

}  // namespace morvane
