#include <morvane/errno.h>
#include "signal/signal_table.h"

namespace morvane {

// Calls the installed handler inside this call; it stays installed. A number outside the
// table calls nothing and gives -1.
t_int raise(t_int sig) {
  platform::return_address ra;
  far_ptr<signal_handler> entry = signal_entry(sig);
  if (!entry) {
    errno = signal_number_error;
    return -1;
  }
  signal_handler handler = *entry;
  handler(sig);
  return 0;
}

}  // namespace morvane
