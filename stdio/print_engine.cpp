#include <morvane/platform/stack.h>
#include <morvane/string.h>
#include "stdio/print.h"

namespace morvane {

namespace {

using platform::u16;

constexpr u16 digit_area_size = 50;

}  // namespace

t_int print_engine(far_ptr<const char> format_start, va_list args, far_ptr<FILE> stream,
                   far_ptr<char> buffer) {
  platform::return_address ra;
  // The digit area of %d: a local array on the target stack, least significant digit first.
  platform::stack_buffer digit_area(digit_area_size);
  far_ptr<char> digits = digit_area.address();
  u16 count = 0;  // the signed 16-bit count, kept unsigned so that it wraps without UB
  format_cursor format(format_start);
  for (;;) {
    t_int c = format.current();
    if (c == 0) break;
    if (c != '%') {
      print_char(stream, buffer, c);
      ++count;
      format.step();
      continue;
    }
    format.step();
    c = format.current();
    if (c == 'd') {
      t_int value = va_arg(args, t_int);
      // The magnitude as an unsigned 16-bit value, so -32768 gives 32768.
      u16 magnitude =
          value < 0 ? static_cast<u16>(0u - static_cast<u16>(value)) : static_cast<u16>(value);
      u16 n = 0;
      do {
        digits[n++] = static_cast<char>('0' + magnitude % 10u);
        magnitude = static_cast<u16>(magnitude / 10u);
      } while (magnitude != 0);
      if (value < 0) digits[n++] = '-';
      while (n > 0) {
        print_char(stream, buffer, digits[--n]);
        ++count;
      }
    } else if (c == 's') {
      far_ptr<const char> s = va_arg(args, far_ptr<char>);
      if (!s) s = null_string_text();
      size_t length = strlen(s);
      if (stream) {
        fputs(s, stream);
      } else {
        memcpy(buffer, s, length);
        buffer += length;
      }
      count = static_cast<u16>(count + length);
    } else if (c == 'c') {
      // To a stream the int goes to fputc as taken; print_char stores its low byte.
      print_char(stream, buffer, va_arg(args, t_int));
      ++count;
    } else if (c == '%') {
      print_char(stream, buffer, '%');
      ++count;
    } else {
      u16 written = static_cast<u16>(print_conversion(format, stream, buffer, args));
      count = static_cast<u16>(count + written);
      if (!stream) buffer += written;
    }
    // Step past the letter just handled, unless the format ended inside the conversion.
    if (format.current() != 0) format.step();
  }
  return static_cast<t_int>(count);
}

}  // namespace morvane
