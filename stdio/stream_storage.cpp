// A stream's buffer storage: its layout when installed, and which block a stream owns
// (the static block of a standard stream, a block the library allocated, or a caller's).
#include <morvane/stdlib.h>
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

void install_buffer(far_ptr<FILE> stream, far_ptr<char> storage, size_t data_size,
                    t_long position) {
  stream->buf_storage = storage;
  storage[2] = 0;
  storage[3] = 0;
  far_ptr<char> data = storage + 4;
  stream->data_start = data;
  stream->buf_size = data_size;
  stream->data_end = data + data_size;
  data[data_size] = '\n';
  stream->cursor = data + data_size;
  stream->direction = direction_reading;
  stream->buf_file_pos = position - t_long(data_size);
}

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

void discard_stream(far_ptr<FILE> stream) {
  statics().stream_table[stream->slot.get()] = nullptr;
  release_storage(stream);
  free(stream);
}

}  // namespace morvane
