#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "startup/static_data.h"

namespace morvane {

// Exact and case-sensitive: an entry matches when it starts with the whole name followed
// by '='. The value is returned in place, inside the environment block.
far_ptr<char> getenv(far_ptr<const char> name) {
  platform::return_address ra;
  size_t n = strlen(name);
  far_ptr<char> entry = statics().env_pointer;
  while (*entry != '\0') {
    if (strncmp(entry, name, n) == 0 && entry[n] == '=') return entry + n + 1;
    entry += static_cast<t_unsigned>(strlen(entry) + 1);
  }
  return nullptr;
}

}  // namespace morvane
