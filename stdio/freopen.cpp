#include <morvane/platform/stack.h>
#include <morvane/errno.h>
#include "startup/dos_services.h"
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

  t_unsigned mode_class = find_mode_class(mode);
  if (mode_class == 0) return nullptr;
  platform::stack_local<t_unsigned> error;
  t_unsigned handle = os_open(name, static_cast<t_int>(mode_access(mode_class)), error.address());
  if (error.get()) {
    errno = static_cast<t_int>(handle);
    return nullptr;
  }
  release_storage(stream);
  open_record(stream, handle, mode_class, own_storage);
  return stream;
}

}  // namespace morvane
