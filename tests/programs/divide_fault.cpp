// A program for the tests of integer division: with "div0", "divmin" or "ldiv0" it
// divides 1 by 0, -32768 by -1 or 100000L by 0 through the library, and with "intdiv" it
// divides 100 by a t_int 0 in its own code (a division that traps on the host); each stops
// the program with the divide-overflow fault. With "system WHAT..." it writes "parent: "
// (held in stdout's buffer), runs "divfault WHAT" through system for each WHAT and prints
// what system gave back. With any other argument, or none, it prints div(7, -2) and
// ldiv(-100000, 7) and ends with 0.
#include <morvane/program.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>

namespace morvane::divfault {

t_int run_children(t_int argc, far_ptr<far_ptr<char>> argv) {
  printf("parent: "_far);
  for (t_int i = 2; i < argc; i++) {
    platform::stack_buffer command(140);
    sprintf(command.address(), "divfault %s"_far, far_ptr<char>(argv[i]));
    t_int result = system(command.address());
    printf("system gave %d\n"_far, result);
  }
  return 0;
}

t_int main(t_int argc, far_ptr<far_ptr<char>> argv) {
  far_ptr<const char> what = argc > 1 ? far_ptr<const char>(far_ptr<char>(argv[1])) : "none"_far;
  if (strcmp(what, "system"_far) == 0) return run_children(argc, argv);
  div_t d = div(7, -2);
  ldiv_t l = ldiv(t_long(-100000), t_long(7));
  if (strcmp(what, "div0"_far) == 0) d = div(1, 0);
  if (strcmp(what, "divmin"_far) == 0) d = div(-32768, -1);
  if (strcmp(what, "ldiv0"_far) == 0) l = ldiv(t_long(100000), t_long(0));
  if (strcmp(what, "intdiv"_far) == 0) {
    auto zero = static_cast<t_int>(strlen(what) - 6);  // a divisor the compiler cannot see
    printf("%d\n"_far, static_cast<t_int>(100 / zero));
  }
  printf("%d %d %ld %ld\n"_far, d.quot, d.rem, l.quot, l.rem);
  return 0;
}

MORVANE_PROGRAM(divfault, 4096)

}  // namespace morvane::divfault
