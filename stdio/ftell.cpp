#include <morvane/platform/stack.h>
#include "stdio/stream.h"

namespace morvane {

// The file's byte position; a character held by ungetc does not change it, and on a text
// stream each newline read or written counts its CR too.
t_long ftell(far_ptr<FILE> stream) {
  platform::return_address ra;
  return stream_position(stream);
}

t_int fgetpos(far_ptr<FILE> stream, far_ptr<fpos_t> pos) {
  platform::return_address ra;
  *pos = ftell(stream);
  return 0;
}

// Nonzero when the move failed.
t_int fsetpos(far_ptr<FILE> stream, far_ptr<const fpos_t> pos) {
  platform::return_address ra;
  return fseek(stream, *pos, SEEK_SET) == 0 ? 0 : -1;
}

}  // namespace morvane
