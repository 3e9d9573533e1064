#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include "startup/dos_services.h"

namespace morvane {

// One malloc is one DOS block; the pointer has offset 0 and nothing is written into it.
far_ptr<void> malloc(size_t n) {
  platform::return_address ra;
  platform::stack_local<far_ptr<void>> block;
  os_alloc(n, block.address());
  return block.get();
}

void free(far_ptr<void> p) {
  platform::return_address ra;
  if (p) os_free(p);
}

}  // namespace morvane
