// Programs built on the library: a target main(argc, argv) and a declared stack size,
// registered with one line:
//   namespace morvane::hello {
//   t_int main(t_int argc, far_ptr<far_ptr<char>> argv) { ... }
//   MORVANE_PROGRAM(hello, 4096)
//   }
#pragma once

#include <morvane/platform/dos.h>
#include <morvane/stddef.h>

namespace morvane {

using argv_type = far_ptr<far_ptr<char>>;
using program_main = std::function<t_int(t_int, argv_type)>;

// The program image that the linker would make: the library's entry routine bound to
// this main, the library's static data, and the declared stack.
platform::program_descriptor make_program(std::string name, program_main main,
                                          platform::u16 stack_size);

}  // namespace morvane

#define MORVANE_PROGRAM(name, stack_size)                                                        \
  namespace {                                                                                    \
  [[maybe_unused]] const bool morvane_program_registered = [] {                                  \
    ::morvane::platform::program_catalog::add(::morvane::make_program(#name, main, stack_size)); \
    return true;                                                                                 \
  }();                                                                                           \
  }
