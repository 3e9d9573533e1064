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

struct specification {
  bool minus = false, zero = false, hash = false, plus = false, space = false;
  t_int width = 0;
  t_int precision = -1;  // -1: not given
  bool is_long = false;
  t_int letter = 0;
};

bool is_digit(t_int c) {
  return (char_class(c) & class_digit) != 0;
}

// A run of digits accumulated in 16-bit arithmetic, wrapping without a check.
t_int read_number(far_ptr<const char> &format) {
  u16 n = 0;
  for (t_int c = char_at(format); is_digit(c); c = char_at(++format)) {
    n = static_cast<u16>(static_cast<u16>(n * 10u) + static_cast<u16>(c - '0'));
  }
  return static_cast<t_int>(n);
}

specification parse(far_ptr<const char> &format) {
  specification spec;
  for (;; ++format) {
    t_int c = char_at(format);
    if (c == '-') {
      spec.minus = true;
    } else if (c == '0') {
      spec.zero = true;
    } else if (c == '#') {
      spec.hash = true;
    } else if (c == '+') {
      spec.plus = true;
    } else if (c == ' ') {
      spec.space = true;
    } else {
      break;
    }
  }
  if (spec.minus) spec.zero = false;
  if (spec.plus) spec.space = false;
  spec.width = read_number(format);
  if (char_at(format) == '.') {
    ++format;
    spec.precision = read_number(format);
  }
  t_int c = char_at(format);
  if (c == 'h' || c == 'l' || c == 'L') {
    spec.is_long = c != 'h';  // h is accepted and changes nothing
    ++format;
  }
  spec.letter = char_at(format);
  return spec;
}

char digit_char(u32 value, char ten) {
  return static_cast<char>(value < 10 ? '0' + value : ten + (value - 10));
}

// Writes n copies of c; returns n.
u16 repeat(far_ptr<FILE> stream, far_ptr<char> &buffer, t_int c, u32 n) {
  for (u32 i = 0; i < n; ++i) print_char(stream, buffer, c);
  return static_cast<u16>(n);
}

// Fill characters for a field of the given length: none when the width is not above it
// (a width that wrapped negative gives none).
u32 fill_for(const specification &spec, u32 length) {
  return spec.width > 0 && static_cast<u32>(spec.width) > length
             ? static_cast<u32>(spec.width) - length
             : 0;
}

u16 write_integer(const specification &spec, far_ptr<FILE> stream, far_ptr<char> buffer,
                  va_list &args) {
  platform::stack_buffer work_area(work_area_size);
  far_ptr<char> work = work_area.address();
  t_int letter = spec.letter;
  bool is_signed = letter == 'd' || letter == 'i';
  bool is_long = spec.is_long || letter == 'p';
  u32 bits;
  if (is_long) {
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
    // A negative precision (one that wrapped) counts as not given.
    u32 precision = spec.precision < 0 ? 1 : static_cast<u32>(spec.precision);
    for (; magnitude != 0; magnitude /= base) work[n++] = digit_char(magnitude % base, ten);
    while (n < precision && n < work_area_size) work[n++] = '0';
    if (precision > n) unstored = precision - n;
  }

  // The sign or the prefix. Plus and space write + or a blank before a non-negative d or i.
  char lead[2] = {0, 0};
  u16 lead_length = 0;
  if (negative) {
    lead[lead_length++] = '-';
  } else if (is_signed && (spec.plus || spec.space)) {
    lead[lead_length++] = spec.plus ? '+' : ' ';
  } else if (spec.hash && upper_of(letter) == 'X') {
    lead[lead_length++] = '0';
    lead[lead_length++] = 'x';
  }
  u32 fill = fill_for(spec, lead_length + unstored + n);

  u16 count = 0;
  if (!spec.minus && !spec.zero)
    count = static_cast<u16>(count + repeat(stream, buffer, ' ', fill));
  for (u16 i = 0; i < lead_length; ++i, ++count) print_char(stream, buffer, lead[i]);
  if (spec.zero) count = static_cast<u16>(count + repeat(stream, buffer, '0', fill));
  count = static_cast<u16>(count + repeat(stream, buffer, '0', unstored));
  for (u16 i = n; i > 0; --i, ++count) print_char(stream, buffer, work[i - 1]);
  if (spec.minus) count = static_cast<u16>(count + repeat(stream, buffer, ' ', fill));
  return count;
}

u16 write_string(const specification &spec, far_ptr<FILE> stream, far_ptr<char> buffer,
                 va_list &args) {
  far_ptr<const char> s = va_arg(args, far_ptr<char>);
  if (!s) s = null_string_text();
  u16 length;
  if (spec.precision >= 0) {
    // Read no further than the precision: the first NUL among that many characters.
    size_t limit = static_cast<size_t>(spec.precision);
    far_ptr<void> nul = memchr(s, 0, limit);
    length = nul ? static_cast<u16>(nul.offset - s.offset) : limit;
  } else {
    length = strlen(s);
  }
  u32 fill = fill_for(spec, length);
  u16 count = 0;
  if (!spec.minus) count = static_cast<u16>(count + repeat(stream, buffer, ' ', fill));
  for (u16 i = 0; i < length; ++i, ++count) print_char(stream, buffer, char_at(s + i));
  if (spec.minus) count = static_cast<u16>(count + repeat(stream, buffer, ' ', fill));
  return count;
}

}  // namespace

t_int print_conversion(far_ptr<const char> &format, far_ptr<FILE> stream, far_ptr<char> buffer,
                       va_list &args) {
  platform::return_address ra;
  specification spec = parse(format);
  switch (spec.letter) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'p':
      return static_cast<t_int>(write_integer(spec, stream, buffer, args));
    case 's':
      return static_cast<t_int>(write_string(spec, stream, buffer, args));
    default:
      // Any other letter, and the NUL of a format that ends here: nothing, no argument.
      return 0;
  }
}

}  // namespace morvane
