#include <morvane/platform/stack.h>
#include "stdio/stream.h"

namespace morvane {

// Stores straight into the buffer while at least 3 bytes are free; everything else (a
// full or reading buffer, an unbuffered stream, a newline on a text stream that is not
// fully buffered and may flush) goes through fwrite. Returns c as passed, or EOF.
t_int fputc(t_int c, far_ptr<FILE> stream) {
  platform::return_address ra;
  stream->bypass_ok = 0;
  char byte = static_cast<char>(c);
  far_ptr<char> cursor = stream->cursor;
  t_unsigned mode = stream->buf_mode;
  if (cursor < far_ptr<char>(stream->data_end) - 2 && mode != _IONBF) {
    if (c != '\n' || stream->text_mode == 0) {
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
  platform::stack_local<char> one(byte);
  return fwrite(one.address(), 1, 1, stream) == 1 ? c : EOF;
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
