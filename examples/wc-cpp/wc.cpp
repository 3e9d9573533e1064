// wc FILE: prints the lines, words and bytes of FILE and its name, as wc does. A line is
// a line feed; a word is a run of characters that are not white space; the bytes are
// the file's own, read in binary mode. Exit status 1 for a wrong command line or a file
// that cannot be read.
#include <morvane/ctype.h>
#include <morvane/errno.h>
#include <morvane/program.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>

namespace morvane::wc {

// The counts, in the program's static data (zero at start, as C's statics are).
#define WC_STATICS(F) \
  F(t_long, lines)    \
  F(t_long, words)    \
  F(t_long, bytes)    \
  F(t_int, in_word)
MORVANE_RECORD(wc_statics, WC_STATICS)

platform::static_image<wc_statics> initial_statics() {
  return {};
}

wc_statics::view counts() {
  return program_statics<wc_statics>();
}

void count(far_ptr<const char> text, size_t n) {
  auto c = counts();
  for (size_t i = 0; i < n; i++) {
    if (text[i] == '\n') c.lines += 1;
    if (isspace(static_cast<u8>(text[i]))) {
      c.in_word = 0;
    } else if (!c.in_word) {
      c.in_word = 1;
      c.words += 1;
    }
  }
  c.bytes += n;
}

t_int main(t_int argc, far_ptr<far_ptr<char>> argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: wc FILE\n"_far);
    return 1;
  }
  far_ptr<FILE> f = fopen(argv[1], "rb"_far);
  if (f == NULL) {
    fprintf(stderr, "wc: cannot open %s (DOS error %d)\n"_far, argv[1], errno);
    return 1;
  }
  far_ptr<char> buffer = malloc(BUFSIZ);
  if (buffer == NULL) {
    fprintf(stderr, "wc: out of memory\n"_far);
    return 1;
  }
  size_t n;
  while ((n = fread(buffer, 1, BUFSIZ, f)) > 0) count(buffer, n);
  if (ferror(f)) {
    fprintf(stderr, "wc: cannot read %s (DOS error %d)\n"_far, argv[1], errno);
    return 1;
  }
  fclose(f);
  free(buffer);
  auto c = counts();
  printf("%7ld %7ld %7ld %s\n"_far, c.lines, c.words, c.bytes, argv[1]);
  return 0;
}

MORVANE_PROGRAM(wc, 4096, initial_statics)

}  // namespace morvane::wc
