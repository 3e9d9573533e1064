#include <morvane/signal.h>
#include <morvane/stdlib.h>

namespace morvane {

// SIGABRT's handler runs first; when it returns (ignored, or a handler of the program's),
// the program still ends through exit(1).
void abort() {
  platform::return_address ra;
  raise(SIGABRT);
  exit(1);
}

}  // namespace morvane
