// The formatting loop of the printf family and the writer of one conversion that the
// loop hands on. Both write to one destination: a stream when it is not null, otherwise
// the buffer position.
#pragma once

#include <morvane/platform/stack.h>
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

// Finds the room of a writing stream buffer as fputc's common case sees it and holds it
// in `to`: the record and the free bytes each in one run out of a watched vector table,
// the stream writing and not unbuffered. Says whether it found room.
bool find_room(print_target &to);

// Whether the host ranges [a, a + an) and [b, b + bn) share no byte.
inline bool apart(const platform::u8 *a, platform::u32 an, const platform::u8 *b,
                  platform::u32 bn) {
  auto a0 = reinterpret_cast<std::uintptr_t>(a), b0 = reinterpret_cast<std::uintptr_t>(b);
  return a0 + an <= b0 || b0 + bn <= a0;
}

// Of the n bytes at `bytes`, stores at the stream buffer's host bytes the first ones that
// fputc's common case would store one call each (a newline as CR LF on a fully buffered
// text stream), as those calls would, and gives how many it took: none when the stream
// record or its free buffer wraps, when the bytes share a byte with either, or when the
// first byte needs fputc's other path. Holds fputc's return address while it stores. The
// room it finds is held in `to` until a stream call gives it up.
// With up_to_conversion, the bytes are a stretch of the format and the store also stops at
// the first '%' or NUL among them.
template <bool up_to_conversion = false>
inline platform::u32 store_as_fputc(print_target &to, const platform::u8 *bytes, platform::u32 n) {
  stream_room &held = to.held;
  if (n == 0 || (held.record == nullptr && !find_room(to))) return 0;
  if (!apart(bytes, n, held.free_bytes, held.free_size) ||
      !apart(bytes, n, held.record, FILE::record_size))
    return 0;
  platform::leaf_return_address ra(to.machine);
  platform::u8 *out = held.free_bytes;
  platform::u32 stored = held.stored, room = held.room, taken = 0;
  for (; taken < n && stored < room; ++taken) {
    platform::u8 byte = bytes[taken];
    if (up_to_conversion && (byte == 0 || byte == '%')) break;
    if (byte == '\n' && held.text) {
      if (!held.newline_as_crlf) break;
      out[stored] = '\r';
      out[stored + 1] = '\n';
      stored += 2;
    } else {
      out[stored++] = byte;
    }
  }
  if (taken != 0) {
    held.stored = stored;
    platform::target_traits<t_unsigned>::store_host(held.record + FILE::offset::bypass_ok, 0);
    platform::target_traits<far_ptr<char>>::store_host(
        held.record + FILE::offset::cursor, held.cursor + static_cast<platform::u16>(stored));
  }
  return taken;
}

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
