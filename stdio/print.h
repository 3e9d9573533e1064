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

// The free bytes of a writing stream buffer that fputc's common case fills, found once
// and held while no other stream call runs: the stream record's host bytes (null while
// not held), the free bytes' host bytes from the cursor, and how many of them fputc would
// still fill one call each (those below data_end - 2).
struct stream_room {
  platform::u8 *record = nullptr;
  platform::u8 *free_bytes = nullptr;
  platform::u32 free_size = 0;  // the host bytes looked at: what stores may reach
  far_ptr<char> cursor;
  platform::u32 stored = 0;  // bytes stored since the room was found
  platform::u32 room = 0;
  bool text = false;
  bool newline_as_crlf = false;
};

// Where the printf walk writes: the stream when it is not null, else the buffer, whose
// position moves past each character written.
struct print_target {
  platform::machine &machine;
  far_ptr<FILE> stream;
  far_ptr<char> buffer;
  stream_room held{};
};

// Walks the format, writes ordinary characters and the exact forms %d, %s, %c and %%
// itself, and hands every other conversion to print_conversion. Returns the count of
// characters produced as a signed 16-bit value (negative past 32767). Writes no NUL.
t_int print_engine(far_ptr<const char> format, va_list args, far_ptr<FILE> stream,
                   far_ptr<char> buffer);

// Writes one conversion, format standing on the first character after the %. Takes
// its arguments from args, leaves format on the conversion letter (or on the NUL that
// ends the format) and returns the count of characters written. Its steps count toward
// the walk's bound.
t_int print_conversion(format_cursor &format, print_target &to, va_list &args);

// fputc of c to the stream; the room held is given up first, as fputc may change it.
inline void put_through_fputc(print_target &to, t_int c) {
  to.held.record = nullptr;
  fputc(c, to.stream);
}

// Writes one character: fputc to the stream, or a store at the buffer position.
inline void print_char(print_target &to, t_int c) {
  if (to.stream) {
    put_through_fputc(to, c);
  } else {
    *to.buffer = static_cast<char>(c);
    ++to.buffer;
  }
}

// Of the n bytes at `bytes`, stores at the stream buffer's host bytes the first ones that
// fputc's common case would store one call each (a newline as CR LF on a fully buffered
// text stream), as those calls would, and gives how many it took: none when the stream
// record or its free buffer wraps, when the bytes share a byte with either, or when the
// first byte needs fputc's other path. Holds fputc's return address while it stores. The
// room it finds is held in `to` until a stream call gives it up.
platform::u32 store_as_fputc(print_target &to, const platform::u8 *bytes, platform::u32 n);

// Writes the n host bytes at `bytes` (never target memory) as n print_char calls write
// them: through store_as_fputc and one fputc for each byte it leaves, or in one block
// store into the buffer.
void print_bytes(print_target &to, const platform::u8 *bytes, platform::u32 n);

// n copies of c, as n fputc calls to a stream, or one memset into the buffer; gives n.
platform::u16 print_fill(print_target &to, platform::u8 c, platform::u32 n);

// What %s writes for a null pointer.
inline far_ptr<const char> null_string_text() {
  return "(null)"_far;
}

}  // namespace morvane
