#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

namespace {

void setup(far_ptr<FILE> f, t_unsigned handle, far_ptr<u8> storage, bool reading) {
  storage[2] = 0;
  storage[3] = 0;
  far_ptr<char> data = platform::far_cast<char>(storage + 4);
  f->handle = handle;
  f->bypass_ok = 0;
  f->quick_line = 0;
  f->text_mode = 1;
  f->slot = 0xFFFF;  // the standard streams hold no slot of stream_table
  f->data_start = data;
  f->buf_size = BUFSIZ;
  f->data_end = data + BUFSIZ;
  data[BUFSIZ] = '\n';
  f->cursor = reading ? data + BUFSIZ : data;
  f->buf_file_pos = reading ? t_long(-BUFSIZ) : t_long(0);
  f->direction = reading ? direction_reading : direction_writing;
  f->error_flag = 0;
  f->eof_flag = 0;
  f->pushback = -1;
  f->buf_mode = _IOLBF;
  f->buf_storage = platform::far_cast<char>(storage);
  f->strip_newline = 0;
  f->update = 0;
  f->user_buffer = 0;
}

}  // namespace

void std_stream_setup() {
  platform::return_address ra;
  auto s = statics();
  setup(s.stdin_record, 0, s.stdin_storage, true);
  setup(s.stdout_record, 1, s.stdout_storage, false);
  setup(s.stderr_record, 2, s.stderr_storage, false);
}

bool is_standard_stream(far_ptr<FILE> stream) {
  auto s = statics();
  return stream == far_ptr<FILE>(s.stdin_record) || stream == far_ptr<FILE>(s.stdout_record) ||
         stream == far_ptr<FILE>(s.stderr_record);
}

}  // namespace morvane
