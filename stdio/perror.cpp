#include <morvane/platform/stack.h>
#include <morvane/errno.h>
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

// Prints on stdout through printf: the prefix "s: " when s is a non-empty string, then
// one of the two texts that strerror gives, by whether errno is 0.
void perror(far_ptr<const char> s) {
  platform::return_address ra;
  if (s && *s != '\0') printf("%s: "_far, s);
  auto statics_now = statics();
  if (errno == 0) {
    printf(far_ptr<const char>(statics_now.no_error_text));
  } else {
    printf(far_ptr<const char>(statics_now.error_text));
  }
}

}  // namespace morvane
