#include <morvane/errno.h>
#include "signal/signal_table.h"

namespace morvane {

// Installs handler for sig and gives back the one it replaces; a number outside the
// table changes nothing but errno.
signal_handler signal(t_int sig, signal_handler handler) {
  platform::return_address ra;
  far_ptr<signal_handler> entry = signal_entry(sig);
  if (!entry) {
    errno = signal_number_error;
    return SIG_ERR;
  }
  signal_handler previous = *entry;
  *entry = handler;
  return previous;
}

}  // namespace morvane
