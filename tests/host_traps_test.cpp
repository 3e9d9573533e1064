// Host traps: a SIGFPE from an integer division while a machine runs, where programs
// cannot unwind from it (the built programs that can are tested in arithmetic_test.cpp),
// and with no machine. Death tests, outside namespace morvane: GoogleTest's own macros
// call host functions by their plain names.
#include <csignal>
#include <gtest/gtest.h>

#include <morvane/platform/host_traps.h>

namespace host_traps_test {
namespace {

using namespace morvane::platform;

// A host integer division, which traps on a zero divisor (the sanitizer's check left out).
__attribute__((noinline, no_sanitize("undefined"))) void host_divide(int n, int d) {
  volatile int quotient = n / d;
  (void)quotient;
}

TEST(HostTraps, StopTheRunWhenTheyCannotUnwindAndStayTheHostsWithNoMachine) {
  volatile int one = 1, zero = 0;
  EXPECT_EXIT(
      {
        machine m;
        active_scope scope(m);
        m.regs.cs = 0x1234;
        host_trap_scope traps(trap_ending::stop, "divider");
        host_divide(one, zero);
      },
      testing::ExitedWithCode(fault_exit_code), "^divider: fault: divide overflow at 1234:0000\n$");
  EXPECT_EXIT(
      {
        host_trap_scope traps(trap_ending::unwind, "divider");
        host_divide(one, zero);
      },
      testing::KilledBySignal(SIGFPE), "^$");
}

}  // namespace
}  // namespace host_traps_test
