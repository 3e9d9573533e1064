// rand and srand, abs and labs, div and ldiv: the generator's sequences and its state in
// the data segment, signs and the extreme values of the 16- and 32-bit divisions, and
// the divide-overflow fault of div and ldiv, in-process and through the built program.
#include <gtest/gtest.h>

#include <morvane/stdlib.h>
#include "startup/static_data.h"
#include "tests/support/bare_program.h"
#include "tests/support/harness.h"
#include "tests/support/host_process.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::u16;
using platform::u32;

// Collects the next n results. Each call advances the shared generator state, so a second call
// continues the sequence unless srand comes between.
std::vector<int> rands(int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(rand());
  return out;
}

TEST(Rand, SequencesFromTheStartAndAfterSrand) {
  bare_program program;
  EXPECT_EQ(rands(5), (std::vector<int>{16838, 5758, 10113, 17515, 31051}));
  // Seed 1 must repeat the sequence of a program that never called srand.
  srand(1);
  EXPECT_EQ(rands(5), (std::vector<int>{16838, 5758, 10113, 17515, 31051}));
  srand(0);
  // From state 0 the first step gives 12345, which lies wholly below bit 16, so the first result
  // is 0.
  EXPECT_EQ(rands(3), (std::vector<int>{0, 21468, 9988}));
  srand(0);
  EXPECT_EQ(rands(3), (std::vector<int>{0, 21468, 9988}));
}

// The state is 32 bits in the data segment, the seed zero-extended; the results are its
// bits 16 to 30, never negative.
TEST(Rand, FollowsTheThirtyTwoBitStateInTheDataSegment) {
  bare_program program;
  // The last two seeds have bit 15 set: sign extension would turn 0x8000 into 0xFFFF8000 and fail
  // the state check.
  for (u16 seed : {u16{7}, u16{0x8000}, u16{0xFFFF}}) {
    SCOPED_TRACE(seed);
    srand(seed);
    EXPECT_EQ(statics().rand_state.get().bits, seed);
    u32 state = seed;
    for (int i = 0; i < 20000; ++i) {
      // A model of the generator kept beside the real one; the unsigned 32-bit product wraps
      // modulo 2^32 at each step.
      state = state * 1103515245u + 12345u;
      int r = rand();
      ASSERT_EQ(r, static_cast<int>(state >> 16 & 0x7FFF));
      ASSERT_TRUE(r >= 0 && r <= RAND_MAX);
    }
    // The results show bits 16 to 30 only; this also compares bit 31 and the low half.
    EXPECT_EQ(statics().rand_state.get().bits, state);
  }
  bare_program fresh;  // another program starts from 1 again
  // 1 * 1103515245 + 12345 is 1103527590, and its bits 16 to 30 are 16838.
  EXPECT_EQ(rand(), 16838);
}

// 32768 does not fit in 16 bits, nor 2147483648 in 32, so the most negative value of each type
// comes back as itself.
TEST(Abs, NegatesAllButTheMostNegativeValue) {
  bare_program program;
  for (auto [x, want] : std::vector<std::pair<t_int, t_int>>{
           {0, 0}, {5, 5}, {-5, 5}, {32767, 32767}, {-32767, 32767}, {-32768, -32768}}) {
    EXPECT_EQ(abs(x), want) << x;
  }
  for (auto [x, want] : std::vector<std::pair<long, long>>{{0, 0},
                                                           {-100000, 100000},
                                                           {2147483647, 2147483647},
                                                           {-2147483647, 2147483647},
                                                           {-2147483648L, -2147483648L}}) {
    EXPECT_EQ(labs(t_long(x)).value(), want) << x;
  }
}

TEST(Div, QuotientTruncatesTowardZeroAndRemainderTakesTheNumeratorsSign) {
  bare_program program;
  struct row {
    t_int n, d, quot, rem;
  };
  // Each row satisfies quot * d + rem == n: for -7 / 2, -3 * 2 - 1 is -7. The rows with -32768
  // stay within the 16-bit quotient range; -32768 / -1 is left to the fault test.
  for (row r : {row{7, -2, -3, 1}, row{-7, 2, -3, -1}, row{7, 2, 3, 1}, row{-7, -2, 3, -1},
                row{0, -5, 0, 0}, row{32767, -1, -32767, 0}, row{-32768, 1, -32768, 0},
                row{-32768, 2, -16384, 0}, row{-32768, 32767, -1, -1}, row{-32767, -1, 32767, 0}}) {
    div_t got = div(r.n, r.d);
    EXPECT_EQ(got.quot, r.quot) << r.n << " / " << r.d;
    EXPECT_EQ(got.rem, r.rem) << r.n << " / " << r.d;
  }
}

TEST(Ldiv, IsThe32BitDivisionAndWrapsTheOneQuotientThatDoesNotFit) {
  bare_program program;
  struct row {
    long n, d, quot, rem;
  };
  // -2147483648 / -1 would be 2147483648, which wraps to -2147483648 with remainder 0, where div
  // faults on the matching 16-bit case. The 70000 row needs a denominator wider than 16 bits.
  for (row r : {row{100000, 7, 14285, 5}, row{-100000, 7, -14285, -5}, row{100000, 70000, 1, 30000},
                row{100000, -7, -14285, 5}, row{2147483647, -1, -2147483647, 0},
                row{-2147483648L, -1, -2147483648L, 0}, row{-2147483648L, 2147483647, -1, -1}}) {
    ldiv_t got = ldiv(t_long(r.n), t_long(r.d));
    EXPECT_EQ(got.quot.value(), r.quot) << r.n << " / " << r.d;
    EXPECT_EQ(got.rem.value(), r.rem) << r.n << " / " << r.d;
  }
}

// div_t and ldiv_t lie in target memory as quot, then rem, little-endian.
TEST(Div, ResultsStoreInTargetMemoryQuotientFirst) {
  bare_program program;
  far_ptr<div_t> d(0x5000, 0);
  far_ptr<ldiv_t> l(0x5000, 0x10);
  *d = div(-7, 2);
  *l = ldiv(t_long(-100000), t_long(7));
  // -7 / 2 gives -3 (FFFDh) and -1 (FFFFh), two bytes each with the low byte first.
  EXPECT_EQ(get_bytes(0x5000, 0, 4), std::string("\xFD\xFF\xFF\xFF", 4));
  // -14285 is FFFFC833h and -5 is FFFFFFFBh, four bytes each, so the remainder starts at offset
  // 14h.
  EXPECT_EQ(get_bytes(0x5000, 0x10, 8), std::string("\x33\xC8\xFF\xFF\xFB\xFF\xFF\xFF", 8));
  EXPECT_EQ(div_t(*d).quot, -3);
  EXPECT_EQ(ldiv_t(*l).rem.value(), -5);
}

// What an 8086's IDIV traps on stops the machine; nothing of the program runs after it.
TEST(Div, ZeroDenominatorAndOverflowStopTheMachineWithTheDivideFault) {
  struct row {
    const char *name;
    std::function<void()> divide;
  };
  // ldiv appears only with a zero denominator, since its overflowing quotient wraps instead of
  // faulting.
  const row rows[] = {
      {"div(1, 0)", [] { div(1, 0); }},
      {"div(-32768, -1)", [] { div(-32768, -1); }},
      {"div(0, 0)", [] { div(0, 0); }},
      {"ldiv(100000, 0)", [] { ldiv(t_long(100000), t_long(0)); }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    // Set only if the division returns, so it staying false shows that control never reached the
    // statement after it.
    bool went_on = false;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      r.divide();
      went_on = true;
      return 0;
    });
    EXPECT_EQ(result.how, run_result::outcome::faulted);
    EXPECT_EQ(result.fault, platform::fault_kind::divide_overflow);
    EXPECT_TRUE(result.message.starts_with("divide overflow at ")) << result.message;
    EXPECT_FALSE(went_on);
  }
}

TEST(Div, TheBuiltProgramReportsTheFaultAndExitsWith126) {
  struct row {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // intdiv: a t_int division by zero in the program's own code, which traps on the host.
  for (const row &r : {row{{"div0"}, 126, ""}, row{{"divmin"}, 126, ""}, row{{"ldiv0"}, 126, ""},
                       row{{"intdiv"}, 126, ""}, row{{}, 0, "-3 1 -14285 -5\r\n"}}) {
    std::string name = r.args.empty() ? "none" : r.args[0];
    process_result p = run_process(built_program("divfault"), {.args = r.args});
    EXPECT_EQ(p.status, r.status) << name << ": " << p.err;
    EXPECT_EQ(p.out, r.out) << name;
    if (r.status == 126) {
      EXPECT_TRUE(p.err.starts_with("divfault: fault: divide overflow at "))
          << name << ": " << p.err;
      EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << name << ": " << p.err;
    } else {
      EXPECT_EQ(p.err, "") << name;
    }
  }
}

// A child that faults through system, its host trap included, ends alone: each line
// names the child, system gives back 126 every time, and the parent's held output and its
// exit status stay its own.
TEST(Div, AChildsDivideFaultEndsTheChildAlone) {
  process_result p =
      run_process(built_program("divfault"), {.args = {"system", "intdiv", "div0", "intdiv", "7"}});
#ifdef MORVANE_TRAPS_UNWIND
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out,
            "parent: system gave 126\r\nsystem gave 126\r\nsystem gave 126\r\n"
            "-3 1 -14285 -5\r\nsystem gave 0\r\n");
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = p.err.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(p.err.substr(at, end - at));
  ASSERT_EQ(lines.size(), 3u) << p.err;
  for (const std::string &line : lines) {
    EXPECT_TRUE(line.starts_with("divfault: fault: divide overflow at ")) << line;
  }
#else
  // Built by a compiler that cannot unwind from a trap: the first trap stops the run.
  EXPECT_EQ(p.status, 126);
#endif
}

}  // namespace
}  // namespace morvane::test
