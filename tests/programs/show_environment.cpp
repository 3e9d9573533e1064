// A program for the tests of the loader: prints its arguments and its DOS environment,
// one per line, and stops the machine with a fault when its first argument is "fault".
#include <morvane/platform/code.h>
#include <morvane/program.h>
#include <morvane/stdio.h>
#include <morvane/string.h>
#include "startup/static_data.h"

namespace morvane::showenv {

t_int main(t_int argc, far_ptr<far_ptr<char>> argv) {
  if (argc > 1 && strcmp(far_ptr<char>(argv[1]), "fault"_far) == 0) platform::far_fn<void()>()();
  for (t_int i = 0; i < argc; ++i) printf("arg %s\n"_far, far_ptr<char>(argv[i]));
  for (far_ptr<char> entry = statics().env_pointer; *entry != '\0'; entry += strlen(entry) + 1) {
    printf("env %s\n"_far, entry);
  }
  return 0;
}

MORVANE_PROGRAM(showenv, 4096)

}  // namespace morvane::showenv
