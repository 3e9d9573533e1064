// A program for the tests of the loader: prints its arguments and its DOS environment,
// one per line. When its first argument is "fault" it stops the machine with a fault;
// when it is "open" it first tries to open a file whose name is its second argument
// repeated to 200 characters, longer than any name DOS takes.
#include <morvane/platform/code.h>
#include <morvane/program.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "startup/static_data.h"

namespace morvane::showenv {

void open_long_name(far_ptr<const char> part) {
  if (*part == '\0') return;
  far_ptr<char> name = malloc(201);
  name[0] = '\0';
  while (strlen(name) + strlen(part) <= 200) strcat(name, part);
  fopen(name, "r"_far);
  free(name);
}

t_int main(t_int argc, far_ptr<far_ptr<char>> argv) {
  if (argc > 1 && strcmp(argv[1], "fault"_far) == 0) platform::far_fn<void()>()();
  if (argc > 2 && strcmp(argv[1], "open"_far) == 0) open_long_name(argv[2]);
  for (t_int i = 0; i < argc; ++i) printf("arg %s\n"_far, argv[i]);
  for (far_ptr<char> entry = statics().env_pointer; *entry != '\0'; entry += strlen(entry) + 1) {
    printf("env %s\n"_far, entry);
  }
  return 0;
}

MORVANE_PROGRAM(showenv, 4096)

}  // namespace morvane::showenv
