// Which buffer storage a stream owns: the static block of a standard stream, a block
// the library allocated, or a caller's buffer.
#include <morvane/stdlib.h>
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

void release_storage(far_ptr<FILE> stream) {
  far_ptr<char> storage = stream->buf_storage;
  if (stream->user_buffer == 0 && storage != static_storage_of(stream)) free(storage);
}

}  // namespace morvane
