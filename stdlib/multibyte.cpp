// mblen, mbtowc, wctomb, mbstowcs and wcstombs. Every character, wide or multibyte, is
// one byte and there are no shift states, so each function copies single bytes.
#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>

namespace morvane {

namespace {

// mbstowcs and wcstombs alike: at most n characters copied, NULs up to position n after a
// shorter source; the result is the smaller of the source's length and n.
size_t copy_characters(far_ptr<char> dst, far_ptr<const char> src, size_t n) {
  strncpy(dst, src, n);
  return strlen(src) >= n ? n : strlen(dst);
}

}  // namespace

// Only a length of exactly 1 holds one whole character; the byte itself is not read.
t_int mblen(far_ptr<const char> s, size_t n) {
  platform::return_address ra;
  if (!s) return 0;
  return n == 1 ? 1 : -1;
}

t_int mbtowc(far_ptr<wchar> pwc, far_ptr<const char> s, size_t n) {
  platform::return_address ra;
  if (!s) return 0;
  if (n != 1) return -1;
  if (pwc) *pwc = *s;
  return 1;
}

t_int wctomb(far_ptr<char> s, wchar wc) {
  platform::return_address ra;
  if (!s) return 0;
  *s = wc;
  return 1;
}

size_t mbstowcs(far_ptr<wchar> dst, far_ptr<const char> src, size_t n) {
  platform::return_address ra;
  return copy_characters(dst, src, n);
}

size_t wcstombs(far_ptr<char> dst, far_ptr<const wchar> src, size_t n) {
  platform::return_address ra;
  return copy_characters(dst, src, n);
}

}  // namespace morvane
