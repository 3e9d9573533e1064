#include <morvane/platform/stack.h>
#include <morvane/string.h>
#include "stdio/print.h"
#include "stdio/stream.h"

namespace morvane {

namespace {

using platform::u16;
using platform::u32;
using platform::u8;

constexpr u16 digit_area_size = 50;

// The longest run of ordinary characters taken at once: a store that stops early leaves
// one byte to the byte loop and the walk looks again from there, so each look stays short.
constexpr u32 literal_chunk = 256;

// Stores the n format bytes at `bytes` into the buffer in one block, when they lie apart
// from where they go, so that no byte is read after a store may have changed it; gives
// how many it stored (n or none).
u32 store_into_buffer(print_target &to, const u8 *bytes, u32 n) {
  u8 *at = platform::host_bytes(to.buffer, static_cast<u16>(n));
  if (at == nullptr || !apart(bytes, n, at, n)) return 0;
  std::memcpy(at, bytes, n);
  to.buffer += static_cast<u16>(n);
  return n;
}

}  // namespace

bool find_room(print_target &to) {
  auto file = platform::view_of(to.stream);
  if (!file.direct() || file.buf_mode == _IONBF || file.direction != direction_writing)
    return false;
  far_ptr<char> cursor = file.cursor;
  // fputc's common case stores while the cursor lies below data_end - 2 (offsets only).
  u16 limit = (far_ptr<char>(file.data_end) - 2).offset;
  if (cursor.offset >= limit) return false;
  // A CR LF begun at limit - 1 ends at limit; a 16-bit size keeps one byte less.
  u32 room = std::min<u32>(static_cast<u32>(limit - cursor.offset), 0xFFFE);
  u8 *free_bytes =
      to.machine.record_bytes(cursor.segment, cursor.offset, static_cast<u16>(room + 1));
  if (free_bytes == nullptr) return false;
  stream_room &held = to.held;
  held.record = to.machine.record_bytes(to.stream.segment, to.stream.offset, FILE::record_size);
  held.free_bytes = free_bytes;
  held.free_size = room + 1;
  held.cursor = cursor;
  held.stored = 0;
  held.room = room;
  held.text = file.text_mode != 0;
  held.newline_as_crlf = file.buf_mode == _IOFBF;
  return true;
}

namespace {

// fputs of the `length` bytes at s (its NUL after them) to a fully buffered stream, when
// the room held takes them all: fputs stores them so in one pass (bytes as they are, each
// newline as CR LF on a text stream) and clears bypass_ok. Says whether it did; it stores
// nothing otherwise.
bool store_as_fputs(print_target &to, far_ptr<const char> s, size_t length) {
  if (length == 0 || (to.held.record == nullptr && !find_room(to))) return false;
  const stream_room &held = to.held;
  // Every byte a newline at most: twice the length fits, else fputs decides.
  if (!held.newline_as_crlf || held.stored + 2u * length > held.room ||
      byte_runs::run_up(s.segment, s.offset) < length)
    return false;
  return store_as_fputc(to, to.machine.host_byte(s.segment, s.offset), length) == length;
}

}  // namespace

void print_bytes(print_target &to, const u8 *bytes, u32 n) {
  if (!to.stream) {
    to.machine.write_block(to.buffer.segment, to.buffer.offset, {bytes, n});
    to.buffer += static_cast<u16>(n);
    return;
  }
  for (u32 i = 0; i < n;) {
    u32 taken = store_as_fputc(to, bytes + i, n - i);
    i += taken;
    if (i == n) break;
    if (taken == 0) put_through_fputc(to, bytes[i++]);
  }
}

u16 print_fill(print_target &to, u8 c, u32 n) {
  if (!to.stream) {
    if (n != 0) {
      // What memset does, with its return address.
      platform::leaf_return_address ra(to.machine);
      to.machine.fill(to.buffer.segment, to.buffer.offset, static_cast<size_t>(n), c);
      to.buffer += static_cast<u16>(n);
    }
    return static_cast<u16>(n);
  }
  u8 run[64];
  std::memset(run, c, sizeof run);
  for (u32 left = n; left != 0;) {
    u32 piece = std::min<u32>(left, sizeof run);
    print_bytes(to, run, piece);
    left -= piece;
  }
  return static_cast<u16>(n);
}

t_int print_engine(far_ptr<const char> format_start, va_list args, far_ptr<FILE> stream,
                   far_ptr<char> buffer) {
  platform::return_address ra;
  // The digit area of %d, a local array on the target stack: its frame is taken as the
  // target takes it, the digits themselves are built in a host array and stored at once.
  platform::stack_buffer digit_area(digit_area_size);
  u16 count = 0;  // the signed 16-bit count, kept unsigned so that it wraps without UB
  format_cursor format(format_start);
  print_target to{format.machine, stream, buffer};
  for (;;) {
    // A run of ordinary characters, stored at once where no store can change the format
    // bytes still to be read; else its first byte goes as the byte loop sends it.
    const u8 *bytes = format.host_bytes();
    if (bytes[0] != 0 && bytes[0] != '%') {
      // To a stream the run is found as it is stored.
      u32 taken = 0;
      if (stream) {
        taken = store_as_fputc<true>(to, bytes, format.reach(literal_chunk));
      } else if (u32 run = format.literal_run(literal_chunk); run != 0) {
        taken = store_into_buffer(to, bytes, run);
      }
      if (taken == 0) {
        print_char(to, format.current());
        taken = 1;
      }
      count = static_cast<u16>(count + taken);
      format.advance(taken);
      continue;
    }
    t_int c = format.current();
    if (c == 0) break;
    format.step();
    c = format.current();
    if (c == 'd') {
      t_int value = va_arg(args, t_int);
      // The magnitude as an unsigned 16-bit value, so -32768 gives 32768.
      u16 magnitude =
          value < 0 ? static_cast<u16>(0u - static_cast<u16>(value)) : static_cast<u16>(value);
      u8 digits[6];
      u32 first = sizeof digits;
      do {
        digits[--first] = static_cast<u8>('0' + magnitude % 10u);
        magnitude = static_cast<u16>(magnitude / 10u);
      } while (magnitude != 0);
      if (value < 0) digits[--first] = '-';
      print_bytes(to, digits + first, sizeof digits - first);
      count = static_cast<u16>(count + (sizeof digits - first));
    } else if (c == 's') {
      far_ptr<const char> s = va_arg(args, far_ptr<char>);
      if (!s) s = null_string_text();
      size_t length = strlen(s);
      if (stream) {
        if (!store_as_fputs(to, s, length)) {
          to.held.record = nullptr;  // fputs may change the room
          fputs(s, stream);
        }
      } else {
        memcpy(to.buffer, s, length);
        to.buffer += length;
      }
      count = static_cast<u16>(count + length);
    } else if (c == 'c') {
      // To a stream the int goes to fputc as taken; print_char stores its low byte.
      print_char(to, va_arg(args, t_int));
      ++count;
    } else if (c == '%') {
      print_char(to, '%');
      ++count;
    } else {
      u16 written = static_cast<u16>(print_conversion(format, to, args));
      count = static_cast<u16>(count + written);
    }
    // Step past the letter just handled, unless the format ended inside the conversion.
    if (format.current() != 0) format.step();
  }
  return static_cast<t_int>(count);
}

}  // namespace morvane
