#include <morvane/platform/stack.h>
#include "stdio/stream.h"

namespace morvane {

// Closes a stream. A standard stream's record and storage are static: it is flushed,
// its handle closed, and its record marked closed (handle FFFFh), so that every later
// write fails with DOS error 6 instead of reaching a file that took the old handle.
t_int fclose(far_ptr<FILE> stream) {
  platform::return_address ra;
  t_int flushed = fflush(stream);
  close_file(stream->handle);
  if (is_standard_stream(stream)) {
    stream->handle = closed_handle;
    return flushed;
  }
  discard_stream(stream);
  return flushed;
}

}  // namespace morvane
