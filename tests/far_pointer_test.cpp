/*
 * Adding to a far pointer is checked to move the offset modulo 65536 and leave the segment alone,
 * forwards and backwards.
 */
#include <gtest/gtest.h>

#include <morvane/platform/far_ptr.h>
#include <morvane/platform/machine.h>
#include "tests/support/bare_program.h"

namespace morvane::test {
namespace {

using platform::far_ptr;
using platform::u16;

TEST(FarPointer, ArithmeticStepsTheOffsetOnlyAndWraps) {
  struct row {
    u16 seg, off;
    int step;
    u16 want_off;
  };
  // 0xFFFE + 3 is 0x10001, kept as 0x0001 with no carry into the segment.
  for (row r : {row{0x1234, 0xFFFE, 3, 0x0001}, row{0x1234, 0x0001, -2, 0xFFFF},
                row{0xFFFF, 0x0010, 1, 0x0011}}) {
    far_ptr<char> p(r.seg, r.off);
    far_ptr<char> q = p + r.step;
    EXPECT_EQ(q.segment, r.seg);
    EXPECT_EQ(q.offset, r.want_off);
  }
}

}  // namespace
}  // namespace morvane::test
