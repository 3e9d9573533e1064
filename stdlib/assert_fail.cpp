#include <morvane/stdio.h>
#include <morvane/stdlib.h>

namespace morvane {

void assert_fail(far_ptr<const char> expression, far_ptr<const char> file, t_int line) {
  platform::return_address ra;
  fprintf(stderr_stream(), "Assertion failed: %s, file %s, line %d\n"_far, expression, file, line);
  abort();
}

}  // namespace morvane
