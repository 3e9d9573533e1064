// Every DOS call of the streams: opening and closing a handle, the writes, the reads
// and the moves of the file pointer, each with what it does to the stream record.
#include <morvane/platform/stack.h>
#include <morvane/errno.h>
#include <morvane/string.h>
#include "startup/dos_services.h"
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

namespace {

// A failed DOS transfer on a stream: the indicator and errno.
void note_transfer_failure(far_ptr<FILE> stream, t_int dos_error) {
  stream->error_flag = 1;
  errno = dos_error;
}

// One DOS read of n bytes at data.
read_outcome read_dos(far_ptr<FILE> stream, far_ptr<char> data, t_unsigned n) {
  platform::stack_local<t_unsigned> error;
  t_unsigned result = os_read(stream->handle, data, n, error.address());
  if (error.get()) {
    note_transfer_failure(stream, static_cast<t_int>(result));
    return {0, true};
  }
  return {result, false};
}

}  // namespace

void note_write_failure(far_ptr<FILE> stream, t_int dos_error) {
  note_transfer_failure(stream, dos_error);
  statics().failed_writes += 1;
}

bool open_file(far_ptr<const char> name, far_ptr<const char> mode, t_unsigned &handle,
               t_unsigned &mode_class) {
  mode_class = find_mode_class(mode);
  if (mode_class == 0) return false;
  platform::stack_local<t_unsigned> error;
  t_unsigned result = os_open(name, static_cast<t_int>(mode_access(mode_class)), error.address());
  if (error.get()) {
    errno = static_cast<t_int>(result);
    return false;
  }
  handle = result;
  return true;
}

void close_file(t_unsigned handle) {
  os_close(handle);
}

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

read_outcome read_from_dos(far_ptr<FILE> stream, far_ptr<char> data, t_unsigned n) {
  read_outcome got = read_dos(stream, data, n);
  stream->buf_file_pos += got.count;
  return got;
}

read_outcome load_buffer(far_ptr<FILE> stream) {
  far_ptr<char> start = stream->data_start;
  // The load used up moves the buffer's file offset on; the new one starts there.
  stream->buf_file_pos += static_cast<t_unsigned>(far_ptr<char>(stream->data_end) - start);
  read_outcome loaded = read_dos(stream, start, stream->buf_size);
  far_ptr<char> end = start + loaded.count;
  stream->data_end = end;
  *end = '\n';
  stream->cursor = start;
  // The buffer holds file bytes now: a transfer past it would skip them.
  stream->bypass_ok = 0;
  return loaded;
}

bool seek_dos(far_ptr<FILE> stream, t_long offset, t_int origin, t_long &position) {
  platform::stack_local<t_unsigned> error;
  t_long result = os_seek_flagged(stream->handle, offset, origin, error.address());
  if (error.get()) {
    errno = static_cast<t_int>(result.value());
    return false;
  }
  position = result;
  return true;
}

}  // namespace morvane
