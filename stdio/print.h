// The formatting loop of the printf family and the writer of one conversion that the
// loop hands on. Both write to one destination: a stream when it is not null, otherwise
// the buffer position.
#pragma once

#include <morvane/stdarg.h>
#include <morvane/stdio.h>
#include "stdio/format_cursor.h"

namespace morvane {

// The character at p as an unsigned value 0..255, as the character tables take it.
inline t_int char_at(far_ptr<const char> p) {
  return static_cast<t_int>(static_cast<platform::u8>(*p));
}

// Walks the format, writes ordinary characters and the exact forms %d, %s, %c and %%
// itself, and hands every other conversion to print_conversion. Returns the count of
// characters produced as a signed 16-bit value (negative past 32767). Writes no NUL.
t_int print_engine(far_ptr<const char> format, va_list args, far_ptr<FILE> stream,
                   far_ptr<char> buffer);

// Writes one conversion, format standing on the first character after the %. Takes
// its arguments from args, leaves format on the conversion letter (or on the NUL that
// ends the format) and returns the count of characters written. Its steps count toward
// the walk's bound.
t_int print_conversion(format_cursor &format, far_ptr<FILE> stream, far_ptr<char> buffer,
                       va_list &args);

// Writes one character: fputc to the stream, or a store at the buffer position.
inline void print_char(far_ptr<FILE> stream, far_ptr<char> &buffer, t_int c) {
  if (stream) {
    fputc(c, stream);
  } else {
    *buffer = static_cast<char>(c);
    ++buffer;
  }
}

// What %s writes for a null pointer.
inline far_ptr<const char> null_string_text() {
  return "(null)"_far;
}

}  // namespace morvane
