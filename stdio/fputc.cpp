#include <morvane/platform/stack.h>
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

namespace {

// fputc's common case for byte: clears bypass_ok, then gives how many bytes go straight
// into a writing buffer with at least 3 bytes free (1, or 2 for the CR LF of a newline on
// a fully buffered text stream), or 0 when the byte must go through fwrite (a full,
// reading or exhausted buffer, an unbuffered stream, a newline on a text stream that is
// not fully buffered and may flush). `file` is a view of the stream's record; asking
// again after a 0 gives 0 again and changes nothing.
template <class View>
t_unsigned bytes_to_store(View file, char byte) {
  file.bypass_ok = 0;
  far_ptr<char> cursor = file.cursor;
  t_unsigned mode = file.buf_mode;
  if (cursor < far_ptr<char>(file.data_end) - 2 && mode != _IONBF &&
      file.direction == direction_writing) {
    if (byte != '\n' || file.text_mode == 0) return 1;
    if (mode == _IOFBF) return 2;
  }
  return 0;
}

// fputc for what its common case leaves: a record or stored bytes that wrap or lie in a
// watched vector table, reached through the machine, and what the buffer cannot take at
// once, which goes through fwrite. It holds fputc's return address for its own duration.
[[gnu::noinline]] t_int put_slowly(t_int c, far_ptr<FILE> stream) {
  platform::return_address ra;
  auto byte = static_cast<char>(c);
  if (t_unsigned n = bytes_to_store(*stream, byte); n != 0) {
    far_ptr<char> cursor = stream->cursor;
    cursor[0] = n == 2 ? '\r' : byte;
    if (n == 2) cursor[1] = '\n';
    stream->cursor = cursor + n;
    return c;
  }
  t_unsigned failures_before = statics().failed_writes;
  platform::stack_local<char> one(byte);
  size_t taken = fwrite(one.address(), 1, 1, stream);
  return taken == 1 && statics().failed_writes == failures_before ? c : EOF;
}

}  // namespace

// Stores straight into the buffer when it can (bytes_to_store), else through fwrite. The
// byte stored is the low byte of c, so 0x10A is a newline too. Returns c as passed, or EOF
// when a write failed during the call.
t_int fputc(t_int c, far_ptr<FILE> stream) {
  // The common case: the record and the bytes stored each lie in one run and are reached
  // at their host bytes. It makes no call, so its return address needs no move of SP,
  // and ends before the slow path, which holds its own at the same place of the stack.
  {
    platform::machine &m = platform::active_machine();
    platform::leaf_return_address ra(m);
    auto byte = static_cast<char>(c);
    auto file = platform::view_of(stream);
    t_unsigned n = file.direct() ? bytes_to_store(file, byte) : 0;
    // One byte never wraps: only a watched vector table sends it through the machine.
    if (n == 1) [[likely]] {
      far_ptr<char> cursor = file.cursor;
      if (u8 *at = m.record_bytes(cursor.segment, cursor.offset, 1)) [[likely]] {
        at[0] = static_cast<u8>(byte);
        file.cursor = cursor + 1;
        return c;
      }
    } else if (n == 2) {
      far_ptr<char> cursor = file.cursor;
      if (u8 *at = m.record_bytes(cursor.segment, cursor.offset, 2)) {
        at[0] = '\r';
        at[1] = '\n';
        file.cursor = cursor + 2;
        return c;
      }
    }
  }
  return put_slowly(c, stream);
}

t_int putc(t_int c, far_ptr<FILE> stream) {
  platform::return_address ra;
  return fputc(c, stream);
}

t_int putchar(t_int c) {
  platform::return_address ra;
  return putc(c, stdout);
}

}  // namespace morvane
