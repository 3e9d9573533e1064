// A program for the tests of integer division: with "div0", "divmin" or "ldiv0" it
// divides 1 by 0, -32768 by -1 or 100000L by 0, which stops the machine with the
// divide-overflow fault; with any other argument, or none, it prints div(7, -2) and
// ldiv(-100000, 7) and ends with 0.
#include <morvane/program.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>

namespace morvane::divfault {

t_int main(t_int argc, far_ptr<far_ptr<char>> argv) {
  far_ptr<const char> what = argc > 1 ? far_ptr<const char>(far_ptr<char>(argv[1])) : "none"_far;
  div_t d = div(7, -2);
  ldiv_t l = ldiv(t_long(-100000), t_long(7));
  if (strcmp(what, "div0"_far) == 0) d = div(1, 0);
  if (strcmp(what, "divmin"_far) == 0) d = div(-32768, -1);
  if (strcmp(what, "ldiv0"_far) == 0) l = ldiv(t_long(100000), t_long(0));
  printf("%d %d %ld %ld\n"_far, d.quot, d.rem, l.quot, l.rem);
  return 0;
}

MORVANE_PROGRAM(divfault, 4096)

}  // namespace morvane::divfault
