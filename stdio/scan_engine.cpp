// The loop of the scanf family: %s, %d and %%, exact matching of every other format byte,
// no white space skipped, one look-ahead character always held and never put back.
#include <morvane/platform/stack.h>
#include <morvane/stdio.h>
#include "ctype/char_tables.h"
#include "stdio/format_cursor.h"
#include "string/byte_runs.h"

namespace morvane {

namespace {

using byte_runs::segment_bytes;
using platform::u16;
using platform::u32;
using platform::u8;

// Where the characters come from: the stream when it is not null, otherwise the string.
struct scan_source {
  far_ptr<FILE> stream;
  far_ptr<const char> string;
  u32 taken = 0;  // characters the string has delivered
};

// The next character, 0 to 255, or EOF once the input has ended. A string's NUL is its
// end: the position stays on it. A string that has delivered every byte of its segment
// without a NUL would be read round and round: that faults.
t_int next_char(scan_source &source) {
  if (source.stream) return fgetc(source.stream);
  if (source.taken == segment_bytes) byte_runs::runaway_string(source.string);
  auto c = static_cast<u8>(source.string[source.taken]);
  if (c == 0) return EOF;
  ++source.taken;
  return c;
}

bool is_space(t_int c) {
  return (char_class(c) & class_space) != 0;
}
bool is_digit(t_int c) {
  return (char_class(c) & class_digit) != 0;
}

// %s: stores the look-ahead and the characters after it up to white space or the end of
// the input, then a NUL. A run that has stored a character at every offset of its
// destination's segment and still goes on would wrap over itself for ever: that faults.
void scan_string(far_ptr<char> destination, t_int &look, scan_source &source) {
  u32 stored = 0;
  do {
    if (stored == segment_bytes) byte_runs::runaway_string(destination);
    destination[stored++] = static_cast<char>(look);
    look = next_char(source);
  } while (look != EOF && !is_space(look));
  destination[stored] = '\0';
}

// %d, the look-ahead a digit: the decimal value of the run, modulo 65536.
t_int scan_decimal(t_int &look, scan_source &source) {
  u16 value = 0;
  do {
    value = static_cast<u16>(value * 10u + static_cast<u16>(look - '0'));
    look = next_char(source);
  } while (is_digit(look));
  return static_cast<t_int>(value);
}

}  // namespace

t_int scan_engine(far_ptr<const char> format_string, va_list args, far_ptr<FILE> stream,
                  far_ptr<const char> string) {
  platform::return_address ra;
  scan_source source{stream, string};
  format_cursor format(format_string);
  t_int count = 0;
  t_int look = next_char(source);  // read even for an empty format
  for (;;) {
    t_int f = format.current();
    if (f == 0) return count;
    if (f != '%') {
      if (f != look) return count;  // EOF matches no byte, 255 included
      look = next_char(source);
      format.step();
      continue;
    }
    format.step();
    f = format.current();
    if (f == 0) return count;
    if (f == '%') {
      if (look != '%') return count;
      look = next_char(source);
    } else if (f == 's') {
      if (look == EOF) return count;
      scan_string(va_arg(args, far_ptr<char>), look, source);
      ++count;
      if (look == EOF) return count;
    } else if (f == 'd') {
      far_ptr<t_int> destination = va_arg(args, far_ptr<t_int>);
      if (!is_digit(look)) return count;
      *destination = scan_decimal(look, source);
      ++count;
      if (look == EOF) return count;
    }
    // Past the conversion letter; any other letter is stepped over and takes nothing.
    format.step();
  }
}

}  // namespace morvane
