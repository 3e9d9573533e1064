/*
 * Reads and clears the two indicators in the stream record; clearerr leaves errno, the buffer, the
 * position and a pushed-back character alone.
 */
#include <morvane/platform/stack.h>
#include <morvane/stdio.h>

namespace morvane {

t_int ferror(far_ptr<FILE> stream) {
  platform::return_address ra;
  return static_cast<t_int>(stream->error_flag.get());
}

t_int feof(far_ptr<FILE> stream) {
  platform::return_address ra;
  return static_cast<t_int>(stream->eof_flag.get());
}

void clearerr(far_ptr<FILE> stream) {
  platform::return_address ra;
  stream->error_flag = 0;
  stream->eof_flag = 0;
}

}  // namespace morvane
