#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "startup/static_data.h"

namespace morvane {

// Two texts in the library's static data: one for 0, one for every other number.
far_ptr<char> strerror(t_int errnum) {
  platform::return_address ra;
  return errnum == 0 ? statics().no_error_text : statics().error_text;
}

}  // namespace morvane
