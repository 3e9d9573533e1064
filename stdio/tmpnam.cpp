#include <morvane/platform/stack.h>
#include <morvane/string.h>
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

// Steps the eighth character of the template (an 8-bit value: 255 wraps to 0, which then
// ends the name after seven characters) and hands out the name; no name is compared with
// the files that exist.
far_ptr<char> tmpnam(far_ptr<char> s) {
  platform::return_address ra;
  far_ptr<char> name = statics().tmp_template;
  name[7] = static_cast<char>(static_cast<u8>(name[7]) + 1);
  if (!s) return name;
  strcpy(s, name);
  return s;
}

}  // namespace morvane
