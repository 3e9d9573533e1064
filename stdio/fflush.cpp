#include <morvane/platform/stack.h>
#include <morvane/errno.h>
#include <morvane/string.h>
#include "startup/dos_services.h"
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

namespace {

// A failed DOS transfer on a stream: the indicator, errno and the count of failed writes.
void note_write_failure(far_ptr<FILE> stream, t_int dos_error) {
  stream->error_flag = 1;
  errno = dos_error;
  statics().failed_writes += 1;
}

}  // namespace

bool write_to_dos(far_ptr<FILE> stream, far_ptr<const char> data, t_unsigned n, t_unsigned &took) {
  platform::stack_local<t_unsigned> error;
  t_unsigned result = os_write(stream->handle, data, n, error.address());
  if (error.get()) {
    took = 0;
    note_write_failure(stream, static_cast<t_int>(result));
    return false;
  }
  took = result;
  stream->buf_file_pos += took;
  if (took < n) {
    note_write_failure(stream, dos_disk_full);
    return false;
  }
  return true;
}

bool write_pending(far_ptr<FILE> stream) {
  far_ptr<char> start = stream->data_start;
  t_unsigned pending = static_cast<t_unsigned>(far_ptr<char>(stream->cursor) - start);
  t_unsigned taken = 0;
  if (write_to_dos(stream, start, pending, taken)) {
    stream->cursor = start;
    return true;
  }
  if (taken != 0) {
    // Keep what DOS did not take at the start of the buffer, still pending.
    memmove(start, start + taken, static_cast<size_t>(pending - taken));
    stream->cursor = start + (pending - taken);
  }
  return false;
}

t_int fflush(far_ptr<FILE> stream) {
  platform::return_address ra;
  if (has_pending_output(stream) && !write_pending(stream)) return EOF;
  return 0;
}

}  // namespace morvane
