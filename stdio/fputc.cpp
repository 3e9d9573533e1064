#include <morvane/platform/stack.h>
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

// Stores straight into a writing buffer while at least 3 bytes are free; everything
// else (a full, reading or exhausted buffer, an unbuffered stream, a newline on a text
// stream that is not fully buffered and may flush) goes through fwrite. The byte stored
// is the low byte of c, so 0x10A is a newline too. Returns c as passed, or EOF when a
// write failed during the call.
t_int fputc(t_int c, far_ptr<FILE> stream) {
  platform::return_address ra;
  stream->bypass_ok = 0;
  char byte = static_cast<char>(c);
  far_ptr<char> cursor = stream->cursor;
  t_unsigned mode = stream->buf_mode;
  if (cursor < far_ptr<char>(stream->data_end) - 2 && mode != _IONBF &&
      stream->direction == direction_writing) {
    if (byte != '\n' || stream->text_mode == 0) {
      cursor[0] = byte;
      stream->cursor = cursor + 1;
      return c;
    }
    if (mode == _IOFBF) {
      cursor[0] = '\r';
      cursor[1] = '\n';
      stream->cursor = cursor + 2;
      return c;
    }
  }
  t_unsigned failures_before = statics().failed_writes;
  platform::stack_local<char> one(byte);
  size_t taken = fwrite(one.address(), 1, 1, stream);
  return taken == 1 && statics().failed_writes == failures_before ? c : EOF;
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
