#include <morvane/platform/stack.h>
#include <morvane/errno.h>
#include <morvane/string.h>
#include "startup/dos_services.h"
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

void note_write_failure(far_ptr<FILE> stream, t_int dos_error) {
  stream->error_flag = 1;
  errno = dos_error;
  statics().failed_writes += 1;
}

bool write_pending(far_ptr<FILE> stream) {
  platform::stack_local<t_unsigned> error;
  far_ptr<char> start = stream->data_start;
  t_unsigned pending = static_cast<t_unsigned>(far_ptr<char>(stream->cursor) - start);
  t_unsigned taken = os_write(stream->handle, start, pending, error.address());
  if (error.get()) {
    note_write_failure(stream, static_cast<t_int>(taken));
    return false;
  }
  stream->buf_file_pos += taken;
  if (taken < pending) {
    // Keep what DOS did not take at the start of the buffer, still pending.
    memmove(start, start + taken, static_cast<size_t>(pending - taken));
    stream->cursor = start + (pending - taken);
    note_write_failure(stream, dos_disk_full);
    return false;
  }
  stream->cursor = start;
  return true;
}

t_int fflush(far_ptr<FILE> stream) {
  platform::return_address ra;
  if (stream->direction == direction_writing && stream->cursor != stream->data_start) {
    if (!write_pending(stream)) return EOF;
  }
  return 0;
}

}  // namespace morvane
