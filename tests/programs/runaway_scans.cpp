// A program for the tests of scans that would never end: its argument names the scan
// ("format", "source" or "digits"), which runs over a whole segment holding no NUL. The
// machine stops with a fault; a scan that returned would exit with 0, and an unknown
// argument with 2.
#include <morvane/program.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>

namespace morvane::runaway {

// A block of a whole segment filled with the repeated two-byte pattern: no NUL in it.
far_ptr<char> segment_of(char first, char second) {
  far_ptr<char> block = platform::far_cast<char>(malloc(0xFFFF));
  for (platform::u32 i = 0; i < 0x10000; i += 2) {
    block[i] = first;
    block[i + 1] = second;
  }
  return block;
}

t_int main(t_int argc, far_ptr<far_ptr<char>> argv) {
  if (argc < 2) return 2;
  far_ptr<char> which = argv[1];
  if (strcmp(which, "format"_far) == 0) {
    sscanf("abc"_far, segment_of('%', 'c'));
  } else if (strcmp(which, "source"_far) == 0) {
    sscanf(segment_of('a', 'b'), "%s"_far, segment_of('-', '-'));
  } else if (strcmp(which, "digits"_far) == 0) {
    strtol(segment_of('1', '2'), nullptr, 10);
  } else {
    return 2;
  }
  return 0;
}

MORVANE_PROGRAM(runaway, 4096)

}  // namespace morvane::runaway
