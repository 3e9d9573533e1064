// A program for the tests of the loader: does one hazardous thing, named by its first
// argument, that the machine or the loader must catch.
//   format-without-nul   printf of a format with no NUL in its whole segment
//   stderr-without-nul   the same through fprintf to stderr, in lines
//   overlapping-sprintf  sprintf into the buffer just after its own format
//   null-write           stores a word through a null pointer (at 0000:0010), exit code 3
//   high-write           stores a word at 0000:0400, just above the vector table, exit code 3
//   arena-write          writes past the end of a malloc block over the mark of the next
//                        memory control block, then tries malloc and fopen, exit code 3
#include <morvane/errno.h>
#include <morvane/program.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>

namespace morvane::hazards {

namespace {

// A format filled to the end of its segment with the pattern, without a NUL.
far_ptr<char> segment_of(far_ptr<const char> pattern) {
  far_ptr<char> format = platform::far_cast<char>(malloc(0xFFFF));
  size_t length = strlen(pattern);
  for (platform::u32 i = 0; i < 0x10000; ++i) format[i] = pattern[i % length];
  return format;
}

bool is(far_ptr<char> arg, far_ptr<const char> name) {
  return strcmp(arg, name) == 0;
}

}  // namespace

t_int main(t_int argc, far_ptr<far_ptr<char>> argv) {
  if (argc < 2) return 1;
  far_ptr<char> what = argv[1];
  if (is(what, "format-without-nul"_far)) printf(segment_of("x"_far));
  if (is(what, "stderr-without-nul"_far)) fprintf(stderr, segment_of("line\n"_far));
  if (is(what, "overlapping-sprintf"_far)) {
    far_ptr<char> format = platform::far_cast<char>(malloc(16));
    strcpy(format, "abc"_far);
    sprintf(format + 1, format);
  }
  if (is(what, "null-write"_far) || is(what, "high-write"_far)) {
    far_ptr<t_int> at =
        is(what, "null-write"_far) ? far_ptr<t_int>(nullptr) + 8 : far_ptr<t_int>(0x0000, 0x0400);
    *at = 1;
    printf("written\n"_far);
    return 3;
  }
  if (is(what, "arena-write"_far)) {
    far_ptr<char> block = platform::far_cast<char>(malloc(16));  // two paragraphs
    block[32] = 'X';  // the first byte past them: the next control block's mark
    far_ptr<void> more = malloc(16);
    far_ptr<FILE> f = fopen("HAZARDS.TXT"_far, "r"_far);
    printf("malloc %s, fopen %s, errno %d\n"_far, more ? "a block"_far : "null"_far,
           f ? "a stream"_far : "null"_far, errno.get());
    return 3;
  }
  return 2;
}

MORVANE_PROGRAM(hazards, 4096)

}  // namespace morvane::hazards
