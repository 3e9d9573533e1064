#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include "stdio/stream.h"

namespace morvane {

namespace {

// The largest data area whose block (8 bytes more) still fits a 16-bit size.
constexpr size_t largest_own_buffer = 0xFFFF - 8;

}  // namespace

// Replaces the stream's buffer and leaves the stream exhausted at its position. Pending
// output is written first; unread input is dropped and DOS's file pointer goes back to
// the position (a failed move refuses the call, errno the DOS code). A refused call
// changes nothing.
t_int setvbuf(far_ptr<FILE> stream, far_ptr<char> buf, t_int mode, size_t size) {
  platform::return_address ra;
  if (mode == _IONBF) {
    stream->buf_mode = _IONBF;  // the buffer stays: the write paths assemble requests in it
    return 0;
  }
  if (buf && size < 10) return -1;
  if (!buf && (size < 2 || size > largest_own_buffer)) return -1;
  far_ptr<char> storage = buf;
  size_t data_size = static_cast<size_t>(size - 8);
  if (!buf) {
    storage = platform::far_cast<char>(malloc(static_cast<size_t>(size + 8)));
    if (!storage) return -1;
    data_size = size;
  }
  // Memory first, so that a refusal for lack of it leaves the pending bytes untouched.
  bool writing = stream->direction == direction_writing;
  if (has_pending_output(stream) && !write_pending(stream)) {
    if (!buf) free(storage);
    return -1;
  }

  t_long position = stream_position(stream);
  if (!writing && stream->cursor != stream->data_end) {
    // DOS's pointer stands at the end of the load; the unread bytes are given up.
    t_long moved_to;
    if (!seek_dos(stream, position, SEEK_SET, moved_to)) {
      if (!buf) free(storage);
      return -1;
    }
  }
  release_storage(stream);

  install_buffer(stream, storage, data_size, position);
  stream->user_buffer = buf ? 1 : 0;
  stream->buf_mode = static_cast<t_unsigned>(mode);
  if (stream->text_mode == 0 && mode == _IOLBF) stream->bypass_ok = 0;
  return 0;
}

t_int setbuf(far_ptr<FILE> stream, far_ptr<char> buf) {
  platform::return_address ra;
  if (!buf) return setvbuf(stream, nullptr, _IONBF, 0);
  return setvbuf(stream, buf, _IOFBF, BUFSIZ);
}

}  // namespace morvane
