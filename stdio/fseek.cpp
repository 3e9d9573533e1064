#include <morvane/platform/stack.h>
#include "stdio/stream.h"

namespace morvane {

namespace {

// Where DOS's file pointer stands: after the load of a reading buffer, at the pending
// bytes of a writing one.
t_long dos_pointer(far_ptr<FILE> stream) {
  t_long at = stream->buf_file_pos;
  if (stream->direction == direction_writing) return at;
  auto loaded =
      static_cast<t_unsigned>(far_ptr<char>(stream->data_end) - far_ptr<char>(stream->data_start));
  return at + t_long(loaded);
}

// Whether the buffer serves the target: a reading stream opened with '+' whose buffer is
// not exhausted and holds the target strictly inside its load.
bool buffer_holds(far_ptr<FILE> stream, t_long target) {
  if (stream->update == 0 || stream->direction != direction_reading) return false;
  far_ptr<char> start = stream->data_start;
  far_ptr<char> end = stream->data_end;
  if (stream->cursor == end) return false;
  t_long first = stream->buf_file_pos;
  return first < target && target < first + t_long(static_cast<t_unsigned>(end - start));
}

// The target of a negative offset from the end: the size that the file has once the
// pending bytes are written, learnt with one 42h. A target below 0 puts DOS's pointer
// back and is refused. Leaves DOS's pointer where the pending bytes belong.
bool target_before_end(far_ptr<FILE> stream, t_long offset, t_long &target) {
  t_long size;
  if (!seek_dos(stream, t_long(0), SEEK_END, size)) return false;
  bool pending = has_pending_output(stream);
  if (pending && stream_position(stream) > size) size = stream_position(stream);
  target = size + offset;
  t_long back;
  if (target < t_long(0)) {
    seek_dos(stream, dos_pointer(stream), SEEK_SET, back);
    return false;
  }
  return !pending || seek_dos(stream, stream->buf_file_pos, SEEK_SET, back);
}

}  // namespace

// Pending output is written first. A target inside the loaded buffer of an update stream
// moves the cursor; every other target moves DOS's file pointer (one 42h) and leaves the
// stream exhausted there, so that the next read loads and the next write writes at the
// target. A target below 0 or an unknown origin is refused with errno as it was; a DOS
// failure gives errno the DOS code. A refused or failed call changes nothing it has not
// written out.
t_int fseek(far_ptr<FILE> stream, t_long offset, t_int origin) {
  platform::return_address ra;
  if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) return -1;
  t_long target = offset;
  t_int method = SEEK_SET;  // how DOS is asked to move
  if (origin == SEEK_CUR) target = offset + stream_position(stream);
  if (origin != SEEK_END && target < t_long(0)) return -1;
  if (origin == SEEK_END) {
    if (offset < t_long(0) && !target_before_end(stream, offset, target)) return -1;
    if (offset >= t_long(0)) method = SEEK_END;
  }
  if (has_pending_output(stream) && !write_pending(stream)) return -1;
  if (origin != SEEK_END && buffer_holds(stream, target)) {
    far_ptr<char> start = stream->data_start;
    stream->cursor = start + static_cast<t_unsigned>((target - t_long(stream->buf_file_pos)).bits);
  } else {
    t_long now;
    if (!seek_dos(stream, target, method, now)) return -1;
    install_buffer(stream, stream->buf_storage, stream->buf_size, now);
  }
  stream->bypass_ok = 0;
  stream->quick_line = 0;
  stream->pushback = -1;
  return 0;
}

void rewind(far_ptr<FILE> stream) {
  platform::return_address ra;
  fseek(stream, t_long(0), SEEK_SET);
}

}  // namespace morvane
