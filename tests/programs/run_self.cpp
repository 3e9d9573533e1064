// A program that runs itself through system, for the tests of system as a user meets it.
//   runself CODE       prints "child exits with CODE" and exits with CODE (0 to 255)
//   runself run CODE   runs "runself CODE" through system and prints what system gave
//                      back and errno
#include <morvane/errno.h>
#include <morvane/program.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>

namespace morvane::runself {

t_int decimal(far_ptr<const char> digits) {
  t_int value = 0;
  for (; *digits >= '0' && *digits <= '9'; ++digits)
    value = static_cast<t_int>(value * 10 + (*digits - '0'));
  return value;
}

t_int main(t_int argc, far_ptr<far_ptr<char>> argv) {
  if (argc == 2) {
    printf("child exits with %s\n"_far, far_ptr<char>(argv[1]));
    return decimal(far_ptr<char>(argv[1]));
  }
  if (argc == 3 && strcmp(far_ptr<char>(argv[1]), "run"_far) == 0) {
    platform::stack_buffer command(140);  // "runself " and the longest DOS argument
    sprintf(command.address(), "runself %s"_far, far_ptr<char>(argv[2]));
    t_int result = system(command.address());
    printf("system gave %d, errno %d\n"_far, result, errno.get());
    return 0;
  }
  printf("usage: runself CODE | runself run CODE\n"_far);
  return 2;
}

MORVANE_PROGRAM(runself, 4096)

}  // namespace morvane::runself
