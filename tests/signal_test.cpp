// Signals: the handler table in the initial image, signal and raise over the numbers 1 to
// 15, the default action, SIG_IGN, numbers outside the table, and abort under each kind of
// handler.
#include <gtest/gtest.h>

#include <morvane/errno.h>
#include <morvane/signal.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include "startup/static_data.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::u16;

// The library's static data of the running program, as bytes.
signal_handler entry_of(t_int sig) {
  return statics().signal_table[static_cast<t_unsigned>(sig)];
}

// The offsets in the static data of the four bytes of a table entry.
std::size_t entry_offset(t_int sig) {
  return library_statics::offset::signal_table + 4u * static_cast<std::size_t>(sig);
}

// Handlers of the program's: they log the numbers they are called with.
std::vector<int> *signal_log = nullptr;
void log_signal(t_int sig) {
  signal_log->push_back(sig);
}
void log_other(t_int sig) {
  signal_log->push_back(100 + sig);
}
void log_exit() {
  signal_log->push_back(-1);
}

TEST(Signal, TableStartsAllDefaultAndTheThreeValuesAreDistinctFunctions) {
  harness h;
  std::vector<bool> entry_is_default;
  bool distinct = false, in_code_segment = false;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    for (t_int i = 0; i < static_cast<t_int>(signal_slots); ++i)
      entry_is_default.push_back(entry_of(i) == SIG_DFL);
    distinct = SIG_DFL != SIG_IGN && SIG_DFL != SIG_ERR && SIG_IGN != SIG_ERR;
    u16 code = platform::active_machine().process.code_segment;
    in_code_segment = SIG_DFL.segment == code && SIG_IGN.segment == code &&
                      SIG_ERR.segment == code && SIG_DFL.offset != 0;
    // Each is a function of the library, called with a signal number like any handler.
    SIG_IGN(SIGINT);
    SIG_ERR(SIGINT);
    SIG_DFL(SIGINT);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(entry_is_default, std::vector<bool>(signal_slots, true));
  EXPECT_TRUE(distinct);
  EXPECT_TRUE(in_code_segment);
}

static_assert(signal_slots == 16);

// Every number of the table, named or not: the first signal gives SIG_DFL, the next the
// handler the first installed, and only that entry of the static data changes.
TEST(Signal, SignalReturnsThePreviousHandlerAndChangesOnlyItsEntry) {
  for (t_int sig = 1; sig < static_cast<t_int>(signal_slots); ++sig) {
    SCOPED_TRACE(sig);
    harness h;
    bool first_default = false, second_ours = false, now_ignored = false;
    std::string before, after;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      before = statics_bytes();
      first_default = signal(sig, far_function<log_signal>) == SIG_DFL;
      second_ours = signal(sig, SIG_IGN) == far_function<log_signal>;
      now_ignored = entry_of(sig) == SIG_IGN;
      after = statics_bytes();
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_TRUE(first_default);
    EXPECT_TRUE(second_ours);
    EXPECT_TRUE(now_ignored);
    ASSERT_EQ(before.size(), after.size());
    after.replace(entry_offset(sig), 4, before, entry_offset(sig), 4);
    EXPECT_EQ(after, before);
  }
}

TEST(Signal, RaiseCallsTheInstalledHandlerWhichStaysInstalled) {
  struct row {
    const char *name;
    t_int sig;
    int handler;  // 0 SIG_DFL, 1 SIG_IGN, 2 log_signal, 3 SIG_DFL after log_signal
    std::vector<int> log;
    bool stays_ours;
  };
  const std::vector<row> rows = {
      {"handler of SIGABRT, twice", SIGABRT, 2, {SIGABRT, SIGABRT}, true},
      {"handler of an unnamed number", 3, 2, {3, 3}, true},
      {"default action of SIGINT ignores it", SIGINT, 0, {}, false},
      {"default action of SIGTERM ignores it", SIGTERM, 0, {}, false},
      {"SIG_IGN for SIGABRT", SIGABRT, 1, {}, false},
      {"SIG_IGN for SIGFPE", SIGFPE, 1, {}, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<int> log;
    signal_log = &log;
    harness h;
    t_int first = -2, second = -2;
    bool ours_after = false, default_after = false;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      if (r.handler == 1) signal(r.sig, SIG_IGN);
      if (r.handler == 2) signal(r.sig, far_function<log_signal>);
      signal(SIGSEGV, far_function<log_other>);  // another signal's handler is not called
      errno = 0;
      first = raise(r.sig);
      second = raise(r.sig);
      ours_after = entry_of(r.sig) == far_function<log_signal>;
      default_after = entry_of(r.sig) == SIG_DFL;
      return errno;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(log, r.log);
    EXPECT_EQ(ours_after, r.stays_ours);
    EXPECT_EQ(default_after, r.handler == 0);
  }
}

// The default action puts itself back into the entry of the number it is called with.
TEST(Signal, DefaultActionReinstallsItself) {
  harness h;
  bool reinstalled = false;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    signal(SIGTERM, far_function<log_signal>);
    SIG_DFL(SIGTERM);
    reinstalled = entry_of(SIGTERM) == SIG_DFL;
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_TRUE(reinstalled);
}

// Numbers outside 1 to 15: signal gives SIG_ERR and raise nonzero, both with errno 1; no
// handler runs and nothing of the static data but errno changes, also when the default
// action itself is called with such a number.
TEST(Signal, NumbersOutsideTheTableAreRefusedAndTouchNothing) {
  for (t_int sig : {t_int{-1}, t_int{0}, t_int{16}, t_int{32767}, t_int{-32768}}) {
    SCOPED_TRACE(sig);
    std::vector<int> log;
    signal_log = &log;
    harness h;
    bool refused = false;
    t_int signal_errno = 0, raised = 0, raise_errno = 0;
    std::string before, after;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      signal(SIGABRT, far_function<log_signal>);
      signal(SIGTERM, far_function<log_signal>);
      errno = 0;
      before = statics_bytes();
      refused = signal(sig, far_function<log_signal>) == SIG_ERR;
      signal_errno = errno;
      errno = 0;
      raised = raise(sig);
      raise_errno = errno;
      errno = 0;
      SIG_DFL(sig);
      after = statics_bytes();
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_TRUE(refused);
    EXPECT_EQ(signal_errno, 1);
    EXPECT_NE(raised, 0);
    EXPECT_EQ(raise_errno, 1);
    EXPECT_EQ(log, std::vector<int>{});
    EXPECT_EQ(after, before);
  }
}

// raise(SIGABRT) under the default action, and abort under every kind of handler, end the
// program through exit(1): registered functions run, streams are flushed and closed.
TEST(Signal, AbortEndsThroughExitWithCodeOneUnderEveryHandler) {
  struct row {
    const char *name;
    bool through_abort;
    int handler;  // 0 SIG_DFL, 1 SIG_IGN, 2 log_signal
    std::vector<int> log;
  };
  const std::vector<row> rows = {
      {"raise under SIG_DFL", false, 0, {-1}},
      {"abort under SIG_DFL", true, 0, {-1}},
      {"abort under SIG_IGN", true, 1, {-1}},
      {"abort under a handler that returns", true, 2, {SIGABRT, -1}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<int> log;
    signal_log = &log;
    harness h;
    h.write_file("OUT.TXT", "");
    bool went_on = false;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      atexit(far_function<log_exit>);
      if (r.handler == 1) signal(SIGABRT, SIG_IGN);
      if (r.handler == 2) signal(SIGABRT, far_function<log_signal>);
      far_ptr<FILE> f = fopen("OUT.TXT"_far, "w"_far);
      fputs("held in the file's buffer"_far, f);
      printf("held in stdout"_far);
      if (r.through_abort) {
        abort();
      } else {
        raise(SIGABRT);
      }
      went_on = true;
      return 0;
    });
    EXPECT_TRUE(result.exited_with(1)) << result.message;
    EXPECT_FALSE(went_on);
    EXPECT_EQ(log, r.log);
    EXPECT_EQ(result.out, "held in stdout");
    EXPECT_EQ(h.read_file("OUT.TXT"), "held in the file's buffer");
    EXPECT_EQ(result.calls_of(0x3E).size(), 1u);  // the file closed
  }
}

}  // namespace
}  // namespace morvane::test
