#include <morvane/platform/stack.h>
#include <morvane/string.h>
#include "ctype/char_tables.h"
#include "stdio/print.h"

namespace morvane {

namespace {

using platform::u16;
using platform::u32;

// The work area: digits, precision zeros and the colon of p, least significant first, in
// a local on the target stack. Precision zeros beyond its 50 places are counted and
// written without being stored, so a precision above 49 is honoured without overrunning it.
constexpr u16 work_area_size = 50;
// The longest field written to a stream as one run.
constexpr u32 field_area_size = 128;

struct conversion_request {
  bool minus = false, zero = false, hash = false, plus = false, space = false;
  t_int width = 0;
  t_int precision = -1;  // -1: not given
  bool is_long = false;
  t_int letter = 0;
};

// The digit test of the character class table for the bytes of a format (0..255): the
// table's entries for them read at their host bytes when they lie in one run, else one
// char_class call each.
struct digit_test {
  const platform::u8 *entries = nullptr;  // the entry of character 0

  explicit digit_test(platform::machine &m) {
    auto table = platform::target_traits<far_ptr<const t_int>>::load(
        m, m.regs.ds, library_statics::offset::char_class_base);
    entries = m.record_bytes(table.segment, table.offset, 256 * 2);
  }
  bool operator()(t_int c) const {
    t_int bits = entries ? platform::load_host_word<t_int>(entries + 2 * c) : char_class(c);
    return (bits & class_digit) != 0;
  }
};

// A run of digits accumulated in 16-bit arithmetic, wrapping without a check.
[[gnu::always_inline]] inline t_int read_number(format_cursor &format, const digit_test &is_digit) {
  u16 n = 0;
  for (t_int c = format.current(); is_digit(c); format.step(), c = format.current()) {
    n = static_cast<u16>(static_cast<u16>(n * 10u) + static_cast<u16>(c - '0'));
  }
  return static_cast<t_int>(n);
}

conversion_request parse(format_cursor &format) {
  conversion_request conv;
  for (;; format.step()) {
    t_int c = format.current();
    if (c == '-') {
      conv.minus = true;
    } else if (c == '0') {
      conv.zero = true;
    } else if (c == '#') {
      conv.hash = true;
    } else if (c == '+') {
      conv.plus = true;
    } else if (c == ' ') {
      conv.space = true;
    } else {
      break;
    }
  }
  if (conv.minus) conv.zero = false;
  if (conv.plus) conv.space = false;
  digit_test is_digit(format.machine);
  conv.width = read_number(format, is_digit);
  if (format.current() == '.') {
    format.step();
    conv.precision = read_number(format, is_digit);
  }
  t_int c = format.current();
  if (c == 'h' || c == 'l' || c == 'L') {
    conv.is_long = c != 'h';  // h is accepted and changes nothing
    format.step();
  }
  conv.letter = format.current();
  return conv;
}

char digit_char(u32 value, char ten) {
  return static_cast<char>(value < 10 ? '0' + value : ten + (value - 10));
}

// Fill characters for a field of the given length: none when the width is not above it
// (a width that wrapped negative gives none).
u32 fill_for(const conversion_request &conv, u32 length) {
  return conv.width > 0 && static_cast<u32>(conv.width) > length
             ? static_cast<u32>(conv.width) - length
             : 0;
}

// The sign or the prefix, written before any zero fill: at most two characters.
struct lead_chars {
  char first = 0, second = 0;
  u16 length = 0;
};

// A minus sign for a negative value; for a non-negative d or i the plus or space flag's
// character, as C writes them; the prefix 0x for x and X with the hash flag.
lead_chars lead_of(const conversion_request &conv, bool is_signed, bool negative) {
  if (negative) return {'-', 0, 1};
  if (is_signed && conv.plus) return {'+', 0, 1};
  if (is_signed && conv.space) return {' ', 0, 1};
  if (conv.hash && upper_of(conv.letter) == 'X') return {'0', 'x', 2};
  return {};
}

u16 write_integer(const conversion_request &conv, print_target &to, va_list &args) {
  // The work area's frame is taken on the target stack as the target takes it; the
  // characters are built in a host array and stored in blocks.
  platform::stack_buffer work_area(work_area_size);
  char work[work_area_size];
  t_int letter = conv.letter;
  bool is_signed = letter == 'd' || letter == 'i';
  u32 bits;
  if (conv.is_long || letter == 'p') {
    bits = va_arg(args, t_ulong).bits;
  } else if (is_signed) {
    bits = static_cast<u32>(static_cast<platform::i32>(va_arg(args, t_int)));
  } else {
    bits = va_arg(args, t_unsigned);
  }
  bool negative = is_signed && (bits & 0x80000000u) != 0;
  u32 magnitude = negative ? 0u - bits : bits;
  char ten = letter == 'x' ? 'a' : 'A';  // the digit of value 10

  u16 n = 0;         // characters stored in the work area
  u32 unstored = 0;  // precision zeros beyond the work area
  if (letter == 'p') {
    // Segment:offset, eight upper-case hexadecimal digits; a precision is ignored.
    for (u16 i = 0; i < 8; ++i) {
      if (i == 4) work[n++] = ':';
      work[n++] = digit_char(magnitude & 0xFu, ten);
      magnitude >>= 4;
    }
  } else {
    u32 base = letter == 'o' ? 8 : letter == 'x' || letter == 'X' ? 16 : 10;
    // A precision that wrapped negative counts as not given, as -1 does.
    u32 precision = conv.precision < 0 ? 1 : static_cast<u32>(conv.precision);
    // Each base by itself, so that each division is by a constant.
    if (base == 10) {
      for (; magnitude != 0; magnitude /= 10) work[n++] = static_cast<char>('0' + magnitude % 10);
    } else {
      u32 shift = base == 16 ? 4 : 3;
      for (; magnitude != 0; magnitude >>= shift)
        work[n++] = digit_char(magnitude & (base - 1), ten);
    }
    while (n < precision && n < work_area_size) work[n++] = '0';
    if (precision > n) unstored = precision - n;
  }

  lead_chars lead = lead_of(conv, is_signed, negative);
  u32 fill = fill_for(conv, lead.length + unstored + n);
  if (to.stream && fill + lead.length + unstored + n <= field_area_size) {
    // To a stream the whole field is one run of fputc calls: built here, stored at once.
    u8 field[field_area_size];
    u32 length = 0;
    auto append = [&field, &length](u8 c, u32 times) {
      std::memset(field + length, c, times);
      length += times;
    };
    if (!conv.minus && !conv.zero) append(' ', fill);
    if (lead.length > 0) append(static_cast<u8>(lead.first), 1);
    if (lead.length > 1) append(static_cast<u8>(lead.second), 1);
    if (conv.zero) append('0', fill);
    append('0', unstored);
    for (u16 i = n; i > 0; --i) field[length++] = static_cast<u8>(work[i - 1]);
    if (conv.minus) append(' ', fill);
    print_bytes(to, field, length);
    return static_cast<u16>(length);
  }
  u16 count = 0;
  if (!conv.minus && !conv.zero) count = static_cast<u16>(count + print_fill(to, ' ', fill));
  const u8 lead_bytes[2] = {static_cast<u8>(lead.first), static_cast<u8>(lead.second)};
  if (lead.length > 0) print_bytes(to, lead_bytes, lead.length);
  count = static_cast<u16>(count + lead.length);
  if (conv.zero) count = static_cast<u16>(count + print_fill(to, '0', fill));
  count = static_cast<u16>(count + print_fill(to, '0', unstored));
  // The work area holds the least significant character first.
  u8 out[work_area_size];
  for (u16 i = 0; i < n; ++i) out[i] = static_cast<u8>(work[n - 1 - i]);
  if (n > 0) print_bytes(to, out, n);
  count = static_cast<u16>(count + n);
  if (conv.minus) count = static_cast<u16>(count + print_fill(to, ' ', fill));
  return count;
}

u16 write_string(const conversion_request &conv, print_target &to, va_list &args) {
  far_ptr<const char> s = va_arg(args, far_ptr<char>);
  if (!s) s = null_string_text();
  u16 length;
  if (conv.precision >= 0) {
    // Read no further than the precision: the first NUL among that many characters.
    size_t limit = static_cast<size_t>(conv.precision);
    far_ptr<void> nul = memchr(s, 0, limit);
    length = nul ? static_cast<u16>(nul.offset - s.offset) : limit;
  } else {
    length = strlen(s);
  }
  u32 fill = fill_for(conv, length);
  u16 count = 0;
  if (!conv.minus) count = static_cast<u16>(count + print_fill(to, ' ', fill));
  if (to.stream) {
    // As one fputc per character: the bytes the buffer takes at once where no store can
    // change those still to be read, else the next one through fputc, read afresh.
    for (u16 i = 0; i < length;) {
      far_ptr<const char> at = s + i;
      u32 piece = std::min<u32>(
          {static_cast<u32>(length - i), 256u, byte_runs::run_up(at.segment, at.offset)});
      u32 taken = store_as_fputc(to, to.machine.host_byte(at.segment, at.offset), piece);
      if (taken == 0) {
        put_through_fputc(to, char_at(at));
        taken = 1;
      }
      i = static_cast<u16>(i + taken);
    }
  } else {
    memcpy(to.buffer, s, length);
    to.buffer += length;
  }
  count = static_cast<u16>(count + length);
  if (conv.minus) count = static_cast<u16>(count + print_fill(to, ' ', fill));
  return count;
}

}  // namespace

t_int print_conversion(format_cursor &format, print_target &to, va_list &args) {
  platform::return_address ra;
  conversion_request conv = parse(format);
  switch (conv.letter) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'p':
      return static_cast<t_int>(write_integer(conv, to, args));
    case 's':
      return static_cast<t_int>(write_string(conv, to, args));
    default:
      // Any other letter, and the NUL of a format that ends here: nothing, no argument.
      return 0;
  }
}

}  // namespace morvane
