/*
 * Ends the program by handing the status unchanged to lib_terminate.
 */
#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include "startup/entry.h"

namespace morvane {

void exit(t_int status) {
  platform::return_address ra;
  lib_terminate(status);
}

}  // namespace morvane
