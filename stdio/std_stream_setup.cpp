/*
 * Puts the three standard stream records into their starting state on handles 0, 1 and 2:
 * line-buffered text over static storage, stdin reading, the other two writing.
 */
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

namespace {

void setup(far_ptr<FILE> f, t_unsigned handle, far_ptr<u8> storage, bool reading) {
  f->handle = handle;
  f->bypass_ok = 0;
  f->quick_line = 0;
  f->text_mode = 1;
  f->slot = 0xFFFF;  // the standard streams hold no slot of stream_table
  install_buffer(f, platform::far_cast<char>(storage), BUFSIZ, t_long(0));
  // Must follow install_buffer, which leaves buf_file_pos at -BUFSIZ; the switch adds BUFSIZ back,
  // giving position 0.
  if (!reading) start_writing(f);
  f->error_flag = 0;
  f->eof_flag = 0;
  f->pushback = -1;
  f->buf_mode = _IOLBF;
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
  return !static_storage_of(stream).is_null();
}

}  // namespace morvane
