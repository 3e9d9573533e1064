#include <morvane/platform/stack.h>
#include <morvane/errno.h>
#include "startup/dos_services.h"
#include "stdio/stream.h"

namespace morvane {

// 0 when DOS deleted the file; -1 with errno the DOS code when it refused.
t_int remove(far_ptr<const char> name) {
  platform::return_address ra;
  platform::stack_local<t_unsigned> error;
  t_unsigned result = os_remove_flagged(name, error.address());
  if (error.get() == 0) return 0;
  errno = static_cast<t_int>(result);
  return -1;
}
}  // namespace morvane
