#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include "startup/dos_services.h"
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

// Closes a stream. A standard stream's record and storage are static: it is flushed,
// its handle closed, and its record marked closed (handle FFFFh), so that every later
// write fails with DOS error 6 instead of reaching a file that took the old handle.
t_int fclose(far_ptr<FILE> stream) {
  platform::return_address ra;
  t_int flushed = fflush(stream);
  os_close(stream->handle);
  if (is_standard_stream(stream)) {
    stream->handle = closed_handle;
    return flushed;
  }
  statics().stream_table[stream->slot.get()] = nullptr;
  if (stream->user_buffer == 0) free(far_ptr<char>(stream->buf_storage));
  free(stream);
  return flushed;
}

}  // namespace morvane
