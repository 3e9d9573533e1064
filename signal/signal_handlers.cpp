// The three handler values: SIG_DFL, SIG_IGN and SIG_ERR are the code addresses of these
// three distinct functions.
#include <morvane/stdlib.h>
#include "signal/signal_table.h"

namespace morvane {

// The default action: reinstalls itself, and ends the program for SIGABRT; every other
// signal is ignored.
void default_signal_handler(t_int sig) {
  platform::return_address ra;
  far_ptr<signal_handler> entry = signal_entry(sig);
  if (entry) *entry = SIG_DFL;
  if (sig == SIGABRT) exit(1);
}

void ignore_signal_handler(t_int) {
  platform::return_address ra;
}

void error_signal_handler(t_int) {
  platform::return_address ra;
}

}  // namespace morvane
