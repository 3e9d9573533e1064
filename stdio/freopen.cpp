#include <morvane/platform/stack.h>
#include <morvane/errno.h>
#include "startup/dos_services.h"
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

far_ptr<char> static_storage_of(far_ptr<FILE> stream) {
  auto s = statics();
  far_ptr<u8> storage = nullptr;
  if (stream == far_ptr<FILE>(s.stdin_record)) storage = s.stdin_storage;
  if (stream == far_ptr<FILE>(s.stdout_record)) storage = s.stdout_storage;
  if (stream == far_ptr<FILE>(s.stderr_record)) storage = s.stderr_storage;
  return platform::far_cast<char>(storage);
}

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
