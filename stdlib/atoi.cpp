#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>

namespace morvane {

// The low 16 bits of the decimal value: atoi of 70000 is 4464.
t_int atoi(far_ptr<const char> s) {
  platform::return_address ra;
  return static_cast<t_int>(strtol(s, nullptr, 10));
}

}  // namespace morvane
