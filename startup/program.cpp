/*
 * Packs a name, a stack size, the library's initial data and a closure running entry_routine on
 * main into one program descriptor.
 */
#include "startup/entry.h"
#include "startup/static_data.h"

namespace morvane {

platform::program_descriptor make_program(std::string name, program_main main,
                                          platform::u16 stack_size) {
  platform::program_descriptor p;
  p.name = std::move(name);
  p.entry = [main = std::move(main)] { entry_routine(main); };
  p.data = library_static_image();
  p.stack_size = stack_size;
  return p;
}

}  // namespace morvane
