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

void start_writing(far_ptr<FILE> stream) {
  far_ptr<char> start = stream->data_start;
  far_ptr<char> end = stream->data_end;
  stream->buf_file_pos += static_cast<t_unsigned>(end - start);
  stream->cursor = start;
  stream->data_end = start + stream->buf_size.get();
  stream->direction = direction_writing;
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

}  // namespace morvane
