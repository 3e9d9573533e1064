/*
 * Computes the three character tables entry by entry and stores them as 16-bit words in the
 * library's initial image. put_char_tables hands put_table a table, its base pointer, an EOF value
 * and a function that gives the entry for each character.
 */
#include "ctype/char_tables.h"

namespace morvane {

namespace {

using offsets = library_statics::offset;
using platform::relocation_target;
using platform::u16;

// The class bits of character c (0..255): the 7-bit ASCII set; 128..255 have none.
t_int class_bits(int c) {
  bool digit = c >= '0' && c <= '9';
  bool upper = c >= 'A' && c <= 'Z';
  bool lower = c >= 'a' && c <= 'z';
  bool alpha = upper || lower;
  bool graph = c >= 0x21 && c <= 0x7E;
  // For 'A' the tests below add up to 0x653: alnum, alpha, graph, print, upper and xdigit.
  t_int bits = 0;
  if (digit || alpha) bits |= class_alnum;
  if (alpha) bits |= class_alpha;
  if (c <= 0x1F || c == 0x7F) bits |= class_cntrl;
  if (digit) bits |= class_digit;
  if (graph) bits |= class_graph;
  if (lower) bits |= class_lower;
  if (c >= 0x20 && c <= 0x7E) bits |= class_print;
  if (graph && !alpha && !digit) bits |= class_punct;
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) bits |= class_space;
  if (upper) bits |= class_upper;
  if (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) bits |= class_xdigit;
  return bits;
}

void put_table(platform::data_image &image, u16 table, u16 base_pointer, t_int eof_entry,
               t_int (*entry)(int)) {
  image.put16(table, static_cast<u16>(eof_entry));
  for (int c = 0; c < 256; ++c) {
    // Slot 0 holds EOF's entry, so character c is at table + 2 * (c + 1); 'A' (65) is at table +
    // 132.
    image.put16(static_cast<u16>(table + 2 * (c + 1)), static_cast<u16>(entry(c)));
  }
  // The pointer skips EOF's entry, so index -1 reaches it.
  image.put_far_pointer(base_pointer, static_cast<u16>(table + 2), relocation_target::data);
}

}  // namespace

void put_char_tables(platform::data_image &image) {
  put_table(image, offsets::char_class_table, offsets::char_class_base, 0, class_bits);
  put_table(image, offsets::lower_table, offsets::lower_base, -1, [](int c) -> t_int {
    return static_cast<t_int>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  put_table(image, offsets::upper_table, offsets::upper_base, -1, [](int c) -> t_int {
    return static_cast<t_int>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  });
}

}  // namespace morvane
