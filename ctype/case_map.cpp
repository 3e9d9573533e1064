// tolower and toupper: one read of lower_table or upper_table; EOF maps to EOF.
#include <morvane/ctype.h>
#include <morvane/platform/stack.h>
#include "ctype/char_tables.h"

namespace morvane {

t_int tolower(t_int c) {
  platform::return_address ra;
  return lower_of(c);
}

t_int toupper(t_int c) {
  platform::return_address ra;
  return upper_of(c);
}

}  // namespace morvane
