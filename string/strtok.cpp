#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "startup/static_data.h"

namespace morvane {

// The next token of s, or of the string saved by the last call when s is null. The saved
// position lives in the library's static data and is shared by every caller.
far_ptr<char> strtok(far_ptr<char> s, far_ptr<const char> delims) {
  platform::return_address ra;
  far_ptr<far_ptr<char>> saved = &statics().strtok_position;
  if (s) *saved = s;
  far_ptr<char> start = *saved;
  if (!start) return nullptr;
  size_t skip = strspn(start, delims);
  if (strlen(start) <= skip) {  // nothing but delimiters
    *saved = nullptr;
    return nullptr;
  }
  far_ptr<char> token = start + skip;
  size_t length = strcspn(token, delims);
  if (token[length] == 0) {
    *saved = nullptr;
  } else {
    token[length] = 0;
    *saved = token + length + 1;
  }
  return token;
}

}  // namespace morvane
