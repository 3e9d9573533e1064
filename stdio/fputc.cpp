#include <morvane/platform/stack.h>
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

namespace {

// Clears bypass_ok, then stores the byte straight into a writing buffer while at least 3
// bytes are free, unless the stream is unbuffered or the byte is a newline on a text
// stream that is not fully buffered (it may flush); says whether it did. A newline on a
// fully buffered text stream is stored as CR LF. `file` is a view of the stream's record;
// storing again after a refusal refuses again and changes nothing.
template <class View>
bool store_in_buffer(View file, char byte) {
  file.bypass_ok = 0;
  far_ptr<char> cursor = file.cursor;
  t_unsigned mode = file.buf_mode;
  if (cursor < far_ptr<char>(file.data_end) - 2 && mode != _IONBF &&
      file.direction == direction_writing) {
    if (byte != '\n' || file.text_mode == 0) {
      cursor[0] = byte;
      file.cursor = cursor + 1;
      return true;
    }
    if (mode == _IOFBF) {
      cursor[0] = '\r';
      cursor[1] = '\n';
      file.cursor = cursor + 2;
      return true;
    }
  }
  return false;
}

// fputc for what its common case leaves: a record that wraps, whose fields go through the
// machine one by one, and what the buffer cannot take at once, which goes through fwrite.
// It holds fputc's return address for its own duration.
[[gnu::noinline]] t_int put_slowly(t_int c, far_ptr<FILE> stream) {
  platform::return_address ra;
  auto byte = static_cast<char>(c);
  if (store_in_buffer(*stream, byte)) return c;
  t_unsigned failures_before = statics().failed_writes;
  platform::stack_local<char> one(byte);
  size_t taken = fwrite(one.address(), 1, 1, stream);
  return taken == 1 && statics().failed_writes == failures_before ? c : EOF;
}

}  // namespace

// Stores straight into the buffer when it can (store_in_buffer), else through fwrite. The
// byte stored is the low byte of c, so 0x10A is a newline too. Returns c as passed, or EOF
// when a write failed during the call.
t_int fputc(t_int c, far_ptr<FILE> stream) {
  // The common case: a record that lies in one run, reached at its host bytes. It holds
  // the return address while it makes no call, so that the frame stays in host
  // registers, and ends before the slow path, which holds its own at the same place of
  // the stack.
  {
    platform::return_address ra;
    auto file = platform::view_of(stream);
    if (file.direct() && store_in_buffer(file, static_cast<char>(c))) [[likely]]
      return c;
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
