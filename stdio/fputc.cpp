#include <morvane/platform/stack.h>
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

namespace {

// What the buffer cannot take at once goes through fwrite: EOF when a write failed during
// the call, else c. It holds fputc's return address for its own duration.
[[gnu::noinline]] t_int put_through_fwrite(t_int c, far_ptr<FILE> stream) {
  platform::return_address ra;
  stream->bypass_ok = 0;
  t_unsigned failures_before = statics().failed_writes;
  platform::stack_local<char> one(static_cast<char>(c));
  size_t taken = fwrite(one.address(), 1, 1, stream);
  return taken == 1 && statics().failed_writes == failures_before ? c : EOF;
}

}  // namespace

// Stores straight into a writing buffer while at least 3 bytes are free; everything
// else (a full, reading or exhausted buffer, an unbuffered stream, a newline on a text
// stream that is not fully buffered and may flush, a record that wraps) goes through
// fwrite. The byte stored is the low byte of c, so 0x10A is a newline too. Returns c as
// passed, or EOF when a write failed during the call.
t_int fputc(t_int c, far_ptr<FILE> stream) {
  // The common case holds the return address while it makes no call, so that the frame
  // stays in host registers; it ends before the slow path, which holds its own at the
  // same place of the stack.
  {
    platform::return_address ra;
    auto file = platform::view_of(stream);
    if (file.direct()) [[likely]] {
      file.bypass_ok = 0;
      char byte = static_cast<char>(c);
      far_ptr<char> cursor = file.cursor;
      t_unsigned mode = file.buf_mode;
      if (cursor < far_ptr<char>(file.data_end) - 2 && mode != _IONBF &&
          file.direction == direction_writing) {
        if (byte != '\n' || file.text_mode == 0) {
          cursor[0] = byte;
          file.cursor = cursor + 1;
          return c;
        }
        if (mode == _IOFBF) {
          cursor[0] = '\r';
          cursor[1] = '\n';
          file.cursor = cursor + 2;
          return c;
        }
      }
    }
  }
  return put_through_fwrite(c, stream);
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
