// The demonstration program: prints one line and returns 0.
#include <morvane/program.h>
#include <morvane/stdio.h>

namespace morvane::hello {

t_int main(t_int, far_ptr<far_ptr<char>>) {
  printf("hello, world\n"_far);
  return 0;
}

MORVANE_PROGRAM(hello, 4096)

}  // namespace morvane::hello
