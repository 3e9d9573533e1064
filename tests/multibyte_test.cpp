// The multibyte functions over the one-byte character set: the lengths that make one
// character, the bytes stored, and the string copies with their NUL fill and results.
#include <gtest/gtest.h>

#include <morvane/stdlib.h>
#include "tests/support/bare_program.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::u16;

class MultibyteTest : public ::testing::Test {
 protected:
  bare_program program;
  far_ptr<char> text = far_ptr<char>(0x5000, 0x0100);
  far_ptr<char> out = far_ptr<char>(0x5000, 0x0200);
};

// No shift states: a null string gives 0. Only a length of exactly 1 holds a character;
// the byte is not looked at, so a NUL counts as one character too.
TEST_F(MultibyteTest, OnlyALengthOfOneHoldsACharacter) {
  put_bytes(text.segment, text.offset, std::string("A\0", 2));
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{65535}}) {
    SCOPED_TRACE(n);
    t_int want = n == 1 ? 1 : -1;
    EXPECT_EQ(mblen(nullptr, n), 0);
    EXPECT_EQ(mbtowc(out, nullptr, n), 0);
    EXPECT_EQ(mblen(text, n), want);
    EXPECT_EQ(mblen(text + 1, n), want);  // the NUL
    *out = 'z';
    EXPECT_EQ(mbtowc(out, text, n), want);
    EXPECT_EQ(*out, n == 1 ? 'A' : 'z');
    EXPECT_EQ(mbtowc(nullptr, text, n), want);
  }
}

TEST_F(MultibyteTest, WctombStoresTheByte) {
  EXPECT_EQ(wctomb(nullptr, 'x'), 0);
  for (char c : {'x', '\0', '\xFF'}) {
    *out = '?';
    EXPECT_EQ(wctomb(out, c), 1);
    EXPECT_EQ(*out, c);
  }
}

// At most n characters, NULs up to position n after a shorter source; the result is the
// smaller of the source's length and n. Nothing beyond position n is touched.
TEST_F(MultibyteTest, StringCopiesStopAtNAndFillWithNuls) {
  struct row {
    std::string source;
    size_t n;
    std::string stored;
    size_t result;
  };
  const row rows[] = {
      {"abcde", 3, "abc", 3},
      {"abcde", 5, "abcde", 5},
      {"abcde", 8, std::string("abcde\0\0\0", 8), 5},
      {"", 2, std::string("\0\0", 2), 0},
      {"abcde", 0, "", 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.source << " " << r.n);
    for (bool to_wide : {true, false}) {
      put_bytes(text.segment, text.offset, r.source + '\0');
      put_bytes(out.segment, out.offset, std::string(12, '#'));
      size_t got = to_wide ? mbstowcs(out, text, r.n) : wcstombs(out, text, r.n);
      EXPECT_EQ(got, r.result);
      EXPECT_EQ(from_target(out, 12), r.stored + std::string(12 - r.stored.size(), '#'));
    }
  }
}

}  // namespace
}  // namespace morvane::test
