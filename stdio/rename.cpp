#include <morvane/platform/stack.h>
#include <morvane/errno.h>
#include "startup/dos_services.h"
#include "stdio/stream.h"

namespace morvane {

// 0 when DOS renamed the file; -1 with errno the DOS code when it refused (an existing
// new name is never replaced).
t_int rename(far_ptr<const char> old_name, far_ptr<const char> new_name) {
  platform::return_address ra;
  platform::stack_local<t_unsigned> error;
  t_unsigned result = os_rename_flagged(old_name, new_name, error.address());
  if (error.get() == 0) return 0;
  errno = static_cast<t_int>(result);
  return -1;
}

}  // namespace morvane
