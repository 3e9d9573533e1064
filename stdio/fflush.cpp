/*
 * Returns EOF only when pending output exists and writing it fails.
 */
#include <morvane/platform/stack.h>
#include "stdio/stream.h"

namespace morvane {

t_int fflush(far_ptr<FILE> stream) {
  platform::return_address ra;
  if (has_pending_output(stream) && !write_pending(stream)) return EOF;
  return 0;
}

}  // namespace morvane
