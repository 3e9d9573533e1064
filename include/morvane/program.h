// Programs built on the library: a target main(argc, argv) and a declared stack size,
// registered with one line, and the program's own static data when it has any:
//   namespace morvane::hello {
//   t_int main(t_int argc, far_ptr<far_ptr<char>> argv) { ... }
//   MORVANE_PROGRAM(hello, 4096)
//   }
// A program with static data describes it as one record and gives its initial values:
//   #define COUNTER_STATICS(F) F(t_unsigned, runs) F(char[8], name)
//   MORVANE_RECORD(counter_statics, COUNTER_STATICS)
//   platform::static_image<counter_statics> initial_statics() {
//     platform::static_image<counter_statics> image;
//     image.set_text(image.fields().name, "counter");
//     return image;
//   }
//   ... program_statics<counter_statics>().runs += 1; ...
//   MORVANE_PROGRAM(counter, 4096, initial_statics)
#pragma once

#include <morvane/platform/dos.h>
#include <morvane/platform/static_image.h>
#include <morvane/stddef.h>

namespace morvane {

using argv_type = far_ptr<far_ptr<char>>;
using program_main = std::function<t_int(t_int, argv_type)>;

// The program image that the linker would make: the library's entry routine bound to
// this main, the library's static data, and the declared stack.
platform::program_descriptor make_program(std::string name, program_main main,
                                          platform::u16 stack_size);
// The same with the program's own static data, from the image `initial_values` gives.
template <platform::record_type R>
platform::program_descriptor make_program(std::string name, program_main main,
                                          platform::u16 stack_size,
                                          platform::static_image<R> (*initial_values)()) {
  platform::program_descriptor p = make_program(std::move(name), std::move(main), stack_size);
  p.own_data = initial_values().image();
  return p;
}

// The bytes of the library's static data at the start of every data segment: what a
// program's own statics and string literals must fit beside in 64 KB.
inline constexpr platform::u16 library_static_data_size = 20912;

// Where the running program's own static data begins in its data segment: a constant,
// so that a program's reach into its statics folds to an offset.
constexpr platform::u16 program_statics_offset() {
  return platform::own_statics_offset(library_static_data_size);
}

// The running program's own static data, reached through DS as the library's is: R is
// the record its MORVANE_PROGRAM line names through the initial values.
template <platform::record_type R>
typename R::view program_statics() {
  return typename R::view{platform::active_machine().regs.ds, program_statics_offset()};
}

}  // namespace morvane

#define MORVANE_PROGRAM(name, stack_size, ...)                                       \
  namespace {                                                                        \
  [[maybe_unused]] const bool morvane_program_registered = [] {                      \
    ::morvane::platform::program_catalog::add(                                       \
        ::morvane::make_program(#name, main, stack_size __VA_OPT__(, __VA_ARGS__))); \
    return true;                                                                     \
  }();                                                                               \
  }
