#include <morvane/platform/stack.h>
#include "startup/static_data.h"
#include "stdio/print.h"

namespace morvane {

// A null stream writes nothing and gives -1. Otherwise all of the output is written, and
// the result is -1 when a write to a stream failed during the call (the library's count
// of failed stream writes grew), so that a failure is never reported as success.
t_int vfprintf(far_ptr<FILE> stream, far_ptr<const char> format, va_list args) {
  platform::return_address ra;
  if (!stream) return -1;
  t_unsigned failures_before = statics().failed_writes;
  t_int count = print_engine(format, args, stream, nullptr);
  if (statics().failed_writes != failures_before) return -1;
  return count;
}

// The NUL goes after the characters produced, unless the count turned negative.
t_int vsprintf(far_ptr<char> buffer, far_ptr<const char> format, va_list args) {
  platform::return_address ra;
  t_int count = print_engine(format, args, nullptr, buffer);
  if (count >= 0) buffer[count] = '\0';
  return count;
}

}  // namespace morvane
