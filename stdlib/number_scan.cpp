#include "stdlib/number_scan.h"
#include "ctype/char_tables.h"

namespace morvane {

namespace {

using platform::u16;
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

// The class and upper-case tables as the scan reads them: through the machine, or at
// their host bytes when each lies in one run (one lookup for the whole number).
struct machine_tables {
  static t_int kind(t_int c) { return char_class(c); }
  static t_int upper(t_int c) { return upper_of(c); }
};
struct host_tables {
  const u8 *classes;  // the entries for character 0
  const u8 *uppers;
  t_int kind(t_int c) const { return platform::load_host_word<t_int>(classes + 2 * c); }
  t_int upper(t_int c) const { return platform::load_host_word<t_int>(uppers + 2 * c); }
};

// The host bytes of a 257-entry table whose entry for character 0 is at base, or null.
const u8 *table_bytes(far_ptr<const t_int> base) {
  const u8 *first = platform::host_bytes(base - 1, char_table_entries * 2);
  return first ? first + 2 : nullptr;
}

// Takes c (0 to 255) into the number, or answers false when c ends it.
template <class Tables>
bool take_char(integer_scan &scan, t_int c, const Tables &tables) {
  t_int kind = tables.kind(c);
  if (kind & class_digit) {
    if (scan.automatic_base && scan.base == 0) {
      scan.base = c == '0' ? 8 : 10;
      scan.automatic = scan.base == 8;
    }
    add_digit(scan, static_cast<t_int>(c - '0'));
    return true;
  }
  if (!(kind & class_alpha)) return false;
  t_int upper = tables.upper(c);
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
  const integer_scan start{.base = base, .automatic_base = automatic_base, .automatic = false};
  // The common case in a tight loop: the tables at their host bytes, and a number that
  // ends in the first run of s.
  auto statics_now = statics();
  const host_tables tables{table_bytes(statics_now.char_class_base),
                           table_bytes(statics_now.upper_base)};
  if (tables.classes != nullptr && tables.uppers != nullptr) {
    byte_runs::host_run run = byte_runs::run_at(s);
    const auto *bytes = reinterpret_cast<const u8 *>(run.bytes);
    integer_scan scan = start;
    for (u32 k = 0; k < run.size; ++k) {
      if (!take_char(scan, bytes[k], tables)) {
        if (end) *end = platform::make_far_ptr<char>(s.segment, static_cast<u16>(s.offset + k));
        return t_ulong(scan.value);
      }
    }
  }
  // A number that runs past the run, or tables that wrap: through the machine.
  integer_scan scan = start;
  scan_number(s, end, [&](u8 c) { return take_char(scan, c, machine_tables{}); });
  return t_ulong(scan.value);
}

}  // namespace morvane
