#include "stdlib/number_scan.h"
#include "ctype/char_tables.h"

namespace morvane {

namespace {

using platform::u32;
using platform::u8;

struct integer_scan {
  u32 value = 0;
  t_int base = 0;
  bool automatic_base = false;  // strtol's rules apply
  bool automatic = false;       // the base came from a leading 0 and may still become 16
};

void add_digit(integer_scan &scan, t_int digit) {
  // The base as a 32-bit operand, sign-extended as C converts an int to a long.
  scan.value = scan.value * static_cast<u32>(static_cast<platform::i32>(scan.base)) +
               static_cast<u32>(digit);
}

// Takes c into the number, or answers false when c ends it.
bool take_char(integer_scan &scan, t_int c) {
  t_int kind = char_class(c);
  if (kind & class_digit) {
    if (scan.automatic_base && scan.base == 0) {
      scan.base = c == '0' ? 8 : 10;
      scan.automatic = scan.base == 8;
    }
    add_digit(scan, static_cast<t_int>(c - '0'));
    return true;
  }
  if (!(kind & class_alpha)) return false;
  t_int upper = upper_of(c);
  if (scan.automatic_base && upper == 'X') {
    if (!(scan.base == 0 || (scan.base == 8 && scan.automatic))) return false;
    scan.base = 16;
    scan.automatic = false;
    return true;
  }
  if (scan.base <= 10) return false;
  add_digit(scan, static_cast<t_int>(upper - 'A' + 10));
  return true;
}

}  // namespace

t_ulong scan_integer(far_ptr<const char> s, far_ptr<far_ptr<char>> end, t_int base,
                     bool automatic_base) {
  integer_scan scan{.base = base, .automatic_base = automatic_base, .automatic = false};
  scan_number(s, end, [&](u8 c) { return take_char(scan, c); });
  return t_ulong(scan.value);
}

}  // namespace morvane
