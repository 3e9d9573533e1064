// A program for the benchmark of a long run's memory: "callcycles N" opens CYCLE.TXT,
// reads its first line and closes it, N times (seven DOS calls a cycle); it ends with 0,
// or 1 when an open fails.
#include <morvane/program.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>

namespace morvane::callcycles {

t_int main(t_int argc, far_ptr<far_ptr<char>> argv) {
  t_long cycles = argc > 1 ? atol(far_ptr<char>(argv[1])) : t_long(0);
  platform::stack_buffer line(80);
  for (t_long i = 0; i < cycles; i += 1) {
    far_ptr<FILE> f = fopen("CYCLE.TXT"_far, "r"_far);
    if (f == NULL) return 1;
    fgets(line.address(), 80, f);
    fclose(f);
  }
  return 0;
}

MORVANE_PROGRAM(callcycles, 4096)

}  // namespace morvane::callcycles
