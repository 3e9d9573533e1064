// Must not compile with MORVANE_MISTAKE defined: printf given a host long long (1) or a
// host pointer (2), neither of which a 16-bit C caller passes.
#include <morvane/program.h>
#include <morvane/stdio.h>

namespace morvane::mistake {

t_int main(t_int argc, far_ptr<far_ptr<char>> argv) {
#if MORVANE_MISTAKE == 1
  long long count = argc;
  printf("%d arguments\n"_far, count);
#elif MORVANE_MISTAKE == 2
  const char *name = "host text";
  printf("%s\n"_far, name);
#else
  t_long count = argc;
  printf("%ld arguments, %s\n"_far, count, argv[0]);
#endif
  return 0;
}

MORVANE_PROGRAM(mistake, 4096)

}  // namespace morvane::mistake
