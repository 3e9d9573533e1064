#include <morvane/platform/stack.h>
#include <morvane/string.h>
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

// A write that failed during the call, a DOS error or a short write, shows in the count
// of failed writes: the result is EOF then, 0 otherwise.
t_int fputs(far_ptr<const char> s, far_ptr<FILE> stream) {
  platform::return_address ra;
  t_unsigned failures_before = statics().failed_writes;
  fwrite(s, strlen(s), 1, stream);
  return statics().failed_writes != failures_before ? EOF : 0;
}

// The result is that of the newline's fputc, 10 once the newline is taken, or EOF when a
// write of the line failed.
t_int puts(far_ptr<const char> s) {
  platform::return_address ra;
  if (fputs(s, stdout) == EOF) return EOF;
  return fputc('\n', stdout);
}

}  // namespace morvane
