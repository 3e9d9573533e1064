#include <morvane/platform/stack.h>
#include "stdio/stream.h"

namespace morvane {

// Closes the stream and opens the file in its place. A stream from fopen gets a new
// record from fopen. A standard stream keeps its static record and static buffer and
// takes no slot, so that stdout itself writes to the new file; when the open fails it
// stays closed and the result is null.
far_ptr<FILE> freopen(far_ptr<const char> name, far_ptr<const char> mode, far_ptr<FILE> stream) {
  platform::return_address ra;
  far_ptr<char> own_storage = static_storage_of(stream);
  fclose(stream);
  if (!own_storage) return fopen(name, mode);

  t_unsigned handle = 0, mode_class = 0;
  if (!open_file(name, mode, handle, mode_class)) return nullptr;
  release_storage(stream);
  open_record(stream, handle, mode_class, own_storage);
  return stream;
}

}  // namespace morvane
