// A program written as a C programmer writes it: argv walked with argv[i][j] and
// *argv[i], arguments handed straight to the string functions, a malloc result taken
// into a char pointer, a pointer table indexed twice, errno printed, pointer
// differences. It is compiled into the test build and run from the program catalog.
#include <gtest/gtest.h>

#include <morvane/ctype.h>
#include <morvane/errno.h>
#include <morvane/program.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "tests/support/harness.h"

namespace morvane::cstyle {

// Prints each argument reversed with its length, the options (words starting with '-'),
// the words joined in upper case, and errno after opening a file that is not there.
t_int main(t_int argc, far_ptr<far_ptr<char>> argv) {
  far_ptr<far_ptr<char>> words = malloc(argc * sizeof(far_ptr<char>));
  t_int count = 0;
  size_t total = 0;
  for (t_int i = 1; i < argc; i++) {
    if (*argv[i] == '-') {
      printf("option %c\n"_far, argv[i][1]);
      continue;
    }
    printf("%d: "_far, i);
    for (t_int j = strlen(argv[i]) - 1; j >= 0; j--) putchar(argv[i][j]);
    printf(" (%u)\n"_far, strlen(argv[i]));
    words[count++] = argv[i];
    total += strlen(argv[i]) + 1;
  }
  far_ptr<char> joined = malloc(total + 1);
  far_ptr<char> p = joined;
  for (t_int i = 0; i < count; i++) {
    for (t_int j = 0; words[i][j] != '\0'; j++) *p++ = toupper(words[i][j]);
    *p++ = ' ';
  }
  if (p > joined) p--;
  *p = '\0';
  printf("%s: %d characters, first %c\n"_far, joined, p - joined, *words[0]);
  far_ptr<t_int> lengths = malloc(count * sizeof(t_int));
  for (t_int i = 0; i < count; i++) lengths[i] = strlen(words[i]);
  far_ptr<t_int> last = &lengths[count - 1];
  printf("%d lengths back to the first\n"_far, lengths - last);
  far_ptr<FILE> f = fopen("MISSING.TXT"_far, "r"_far);
  if (f == NULL) printf("fopen failed: errno %d\n"_far, errno);
  free(lengths);
  free(joined);
  free(words);
  return count;
}

MORVANE_PROGRAM(cstyle, 4096)

}  // namespace morvane::cstyle

namespace morvane::test {
namespace {

TEST(CProgram, ArgvStringsMallocAndErrnoReadAsInC) {
  harness h;
  run_options options;
  options.tail = " one -v two three";
  auto result = h.run(*platform::program_catalog::find("cstyle"), options);
  ASSERT_TRUE(result.exited_with(3)) << result.message;
  EXPECT_EQ(result.out,
            "1: eno (3)\r\n"
            "option v\r\n"
            "3: owt (3)\r\n"
            "4: eerht (5)\r\n"
            "ONE TWO THREE: 13 characters, first o\r\n"
            "-2 lengths back to the first\r\n"
            "fopen failed: errno 2\r\n");
}

}  // namespace
}  // namespace morvane::test
