// The buffer's direction: the one switch into writing and the one switch into reading
// that every write and read path goes through.
#include <morvane/errno.h>
#include "stdio/stream.h"

namespace morvane {

void start_writing(far_ptr<FILE> stream) {
  far_ptr<char> start = stream->data_start;
  far_ptr<char> end = stream->data_end;
  stream->buf_file_pos += static_cast<t_unsigned>(end - start);
  stream->cursor = start;
  stream->data_end = start + stream->buf_size.get();
  stream->direction = direction_writing;
}

bool prepare_writing(far_ptr<FILE> stream) {
  if (stream->direction == direction_writing) return true;
  if (stream->cursor != stream->data_end) {
    // Unread input: DOS's pointer stands at the end of the load, ahead of the stream.
    t_long position = stream_position(stream);
    t_long moved_to;
    if (!seek_dos(stream, position, SEEK_SET, moved_to)) {
      note_write_failure(stream, errno);  // seek_dos left the DOS code in errno
      return false;
    }
    install_buffer(stream, stream->buf_storage, stream->buf_size, position);
  }
  // A character held for the reads is dropped, also when the buffer is used up.
  stream->pushback = -1;
  start_writing(stream);
  return true;
}

bool prepare_reading(far_ptr<FILE> stream) {
  if (stream->direction == direction_reading) return true;
  if (has_pending_output(stream) && !write_pending(stream)) return false;
  // Nothing pending: DOS's pointer stands at the stream's position.
  install_buffer(stream, stream->buf_storage, stream->buf_size, stream_position(stream));
  return true;
}

}  // namespace morvane
