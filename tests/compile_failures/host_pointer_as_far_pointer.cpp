// Must not compile with MORVANE_MISTAKE defined: a host pointer where a far pointer
// belongs. Everything a program reaches lives in target memory.
#include <morvane/program.h>
#include <morvane/stdio.h>

namespace morvane::mistake {

t_int main(t_int, far_ptr<far_ptr<char>>) {
#ifdef MORVANE_MISTAKE
  const char *name = "DATA.TXT";
  far_ptr<FILE> f = fopen(name, "r"_far);
#else
  far_ptr<FILE> f = fopen("DATA.TXT"_far, "r"_far);
#endif
  return f ? 0 : 1;
}

MORVANE_PROGRAM(mistake, 4096)

}  // namespace morvane::mistake
