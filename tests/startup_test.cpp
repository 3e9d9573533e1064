#include <gtest/gtest.h>

#include <morvane/errno.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "startup/dos_services.h"
#include "startup/static_data.h"
#include "tests/support/harness.h"

namespace morvane::test {
namespace {

using platform::u16;

TEST(Startup, ExitCodeIsTheLowByteOfTheStatus) {
  struct row {
    t_int status;
    bool through_exit;
    platform::u8 code;
  };
  for (row r : {row{256, false, 0}, row{-1, false, 255}, row{1, false, 1}, row{256, true, 0},
                row{-1, true, 255}}) {
    harness h;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      if (r.through_exit) exit(r.status);
      return r.status;
    });
    EXPECT_TRUE(result.exited_with(r.code)) << r.status << " " << result.message;
  }
}

TEST(Startup, EntryRoutineShrinksItsBlockAndReadsTheVersion) {
  harness h;
  auto result = h.run([](t_int, argv_type) -> t_int { return 0; });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  ASSERT_GE(result.calls.size(), 3u);
  EXPECT_EQ(result.calls[0].in.ah(), 0x4A);
  EXPECT_EQ(result.calls[0].in.bx, 0x1111);
  EXPECT_EQ(result.calls[0].in.es, result.calls[0].psp);
  EXPECT_EQ(result.calls[1].in.ah(), 0x30);
  EXPECT_EQ(result.calls.back().in.ah(), 0x4C);
}

TEST(Startup, DosVersionWord) {
  for (auto [version, word] : {std::pair<u16, u16>{0x031E, 0x031E}, {0x0500, 0x0500}, {0x0616, 0x0616}}) {
    harness h;
    run_options o;
    o.dos.dos_version = version;
    t_unsigned seen = 0;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      seen = statics().dos_version;
      return 0;
    }, o);
    ASSERT_TRUE(result.exited_with(0));
    EXPECT_EQ(seen, word);
  }
}

TEST(Startup, MallocAsksForSizeOverSixteenPlusOneParagraphs) {
  struct row {
    size_t size;
    u16 paragraphs;
  };
  for (row r : {row{0, 1}, row{15, 1}, row{16, 2}, row{65535, 4096}}) {
    harness h;
    far_ptr<void> p;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      p = malloc(r.size);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0));
    auto allocs = result.calls_of(0x48);
    ASSERT_EQ(allocs.size(), 1u);
    EXPECT_EQ(allocs[0].in.bx, r.paragraphs);
    EXPECT_FALSE(p.is_null());
    EXPECT_EQ(p.offset, 0);
    EXPECT_EQ(p.segment, allocs[0].out.ax);
  }
}

TEST(Startup, FailedAllocationGivesTheNullPointer) {
  harness h;
  run_options o;
  o.dos.memory_top = 0x3000;  // a small arena: the program's own block takes most of it
  far_ptr<void> p(0xFFFF, 0xFFFF);
  auto result = h.run([&](t_int, argv_type) -> t_int {
    p = malloc(65535);
    free(p);  // a null pointer: no DOS call
    return 0;
  }, o);
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_TRUE(p == nullptr);
  EXPECT_EQ(p.segment, 0);
  EXPECT_EQ(p.offset, 0);
  ASSERT_EQ(result.calls_of(0x48).size(), 1u);
  EXPECT_TRUE(result.calls_of(0x48)[0].out.carry());
  EXPECT_TRUE(result.calls_of(0x49).empty());
}

TEST(Startup, FreeNamesTheSegmentPlusOffsetOverSixteen) {
  harness h;
  auto result = h.run([](t_int, argv_type) -> t_int {
    os_free(far_ptr<void>(0x1234, 0x0020));
    os_free(far_ptr<void>(0x1234, 0x000F));
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0));
  auto frees = result.calls_of(0x49);
  ASSERT_EQ(frees.size(), 2u);
  EXPECT_EQ(frees[0].in.es, 0x1236);
  EXPECT_EQ(frees[1].in.es, 0x1234);
}

TEST(Startup, OpenAndReadReportThroughTheErrorFlag) {
  harness h;
  h.write_file("RO.TXT", "abc", 0444);
  std::vector<t_unsigned> seen;  // result and flag of each call
  auto result = h.run([&](t_int, argv_type) -> t_int {
    platform::stack_local<t_unsigned> flag;
    seen.push_back(os_open("RO.TXT"_far, 2, flag.address()));
    seen.push_back(flag.get());
    t_unsigned handle = os_open("RO.TXT"_far, 0, flag.address());
    seen.push_back(flag.get());
    platform::stack_buffer buffer(8);
    seen.push_back(os_read(handle, buffer.address(), 8, flag.address()));
    seen.push_back(os_read(handle, buffer.address(), 8, flag.address()));  // end of file
    seen.push_back(flag.get());
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(seen, (std::vector<t_unsigned>{5, 1, 0, 3, 0, 0}));
}

TEST(Startup, CommandTailBecomesArguments) {
  struct row {
    std::string tail;
    std::vector<std::string> args;  // argv[1] onward
  };
  std::vector<row> rows = {
      {" a b", {"a", "b"}},
      {"", {}},
      {" ", {}},
      {" a  b", {"a", "", "b"}},
      {"  a", {"", "a"}},
      {" a ", {"a", ""}},
      {" a\tb \"c d\"", {"a\tb", "\"c", "d\""}},
      {" 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18"}},
  };
  for (const row &r : rows) {
    harness h;
    run_options o;
    o.tail = r.tail;
    std::vector<std::string> seen;
    bool terminated = false;
    auto result = h.run([&](t_int argc, argv_type argv) -> t_int {
      for (t_int i = 1; i < argc; ++i) {
        std::string word;
        for (far_ptr<char> p = argv[i]; *p != '\0'; ++p) word += *p;
        seen.push_back(word);
      }
      terminated = far_ptr<char>(argv[argc]).is_null();
      return argc;
    }, o);
    ASSERT_TRUE(result.how == run_result::outcome::exited) << result.message;
    EXPECT_EQ(result.exit_code, r.args.size() + 1) << "tail '" << r.tail << "'";
    EXPECT_EQ(seen, r.args) << "tail '" << r.tail << "'";
    EXPECT_TRUE(terminated);
  }
}

std::string program_name(const run_options &o) {
  harness h;
  std::string name;
  auto result = h.run([&](t_int, argv_type argv) -> t_int {
    for (far_ptr<char> p = argv[0]; *p != '\0'; ++p) name += *p;
    return 0;
  }, o);
  EXPECT_TRUE(result.exited_with(0)) << result.message;
  return name;
}

TEST(Startup, ProgramNameFollowsTheEnvironment) {
  struct row {
    u16 version;
    platform::environment_trailer trailer;
    std::optional<std::string> environment;
    std::string name;
  };
  using platform::environment_trailer;
  std::vector<row> rows = {
      {0x0300, environment_trailer::present, std::nullopt, ""},
      {0x031E, environment_trailer::present, std::nullopt, "C:\\TEST.EXE"},
      {0x031E, environment_trailer::present, std::string(), "C:\\TEST.EXE"},
      {0x0616, environment_trailer::zero_word, std::nullopt, ""},
  };
  for (const row &r : rows) {
    run_options o;
    o.dos.dos_version = r.version;
    o.dos.trailer = r.trailer;
    o.environment = r.environment;
    EXPECT_EQ(program_name(o), r.name) << std::hex << r.version;
  }
}

TEST(Startup, ExecKeepsTheStackAndDataSegmentWhenDosDestroysThem) {
  for (bool destroy : {false, true}) {
    harness h;
    run_options o;
    o.dos.exec_destroys_registers = destroy;
    platform::registers before, after;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      platform::machine &m = platform::active_machine();
      platform::stack_buffer block(14);
      far_ptr<char> tail = block.address();
      tail[0] = 0;
      tail[1] = '\r';
      platform::stack_buffer params(14);
      far_ptr<u16> p = params.address<u16>();
      p[0] = 0;
      p[1] = tail.offset;
      p[2] = tail.segment;
      for (int i = 3; i < 7; ++i) p[i] = 0;
      before = m.regs;
      os_exec("C:\\COMMAND.COM"_far, params.address<const void>());
      after = m.regs;
      return 0;
    }, o);
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    ASSERT_EQ(result.calls_of(0x4B).size(), 1u);
    EXPECT_FALSE(result.calls_of(0x4B)[0].out.carry());
    if (destroy) {
      EXPECT_NE(result.calls_of(0x4B)[0].out.ss, before.ss);
    }
    EXPECT_EQ(after.ss, before.ss);
    EXPECT_EQ(after.sp, before.sp);
    EXPECT_EQ(after.ds, before.ds);
    EXPECT_EQ(after.es, before.es);
  }
}

TEST(Startup, DateAndTimeAcrossMidnightGiveTheEarlierDay) {
  harness h;
  run_options o;
  platform::date_time before_midnight{2026, 12, 22, 2, 23, 59, 59, 99};
  platform::date_time after_midnight{2026, 12, 23, 3, 0, 0, 0, 5};
  o.clock = platform::scripted_clock({before_midnight, after_midnight});
  std::array<t_unsigned, 7> got{};
  auto result = h.run([&](t_int, argv_type) -> t_int {
    platform::stack_local<date_time_record> record;
    os_datetime(record.address());
    far_ptr<date_time_record> r = record.address();
    got = {r->year, r->month, r->day, r->hour, r->minute, r->second, r->hundredths};
    return 0;
  }, o);
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(got, (std::array<t_unsigned, 7>{2026, 12, 22, 0, 0, 0, 5}));
}

// Functions registered with atexit: they log into the test's order vector.
std::vector<char> *atexit_log = nullptr;
void log_f() { atexit_log->push_back('f'); }
void log_g() { atexit_log->push_back('g'); }
void log_h() { atexit_log->push_back('h'); }
void exit_from_g() {
  atexit_log->push_back('G');
  exit(7);
}

TEST(Startup, AtexitRunsLastRegisteredFirst) {
  std::vector<char> log;
  atexit_log = &log;
  harness h;
  auto result = h.run([](t_int, argv_type) -> t_int {
    atexit(far_function<log_f>);
    atexit(far_function<log_g>);
    atexit(far_function<log_h>);
    return 3;
  });
  EXPECT_TRUE(result.exited_with(3));
  EXPECT_EQ(log, (std::vector<char>{'h', 'g', 'f'}));
}

TEST(Startup, AtexitHoldsThirtyTwoFunctions) {
  std::vector<char> log;
  atexit_log = &log;
  harness h;
  std::vector<t_int> results;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    for (int i = 0; i < 33; ++i) results.push_back(atexit(far_function<log_f>));
    return 0;
  });
  EXPECT_TRUE(result.exited_with(0));
  EXPECT_EQ(std::count(results.begin(), results.end(), 0), 32);
  EXPECT_EQ(results.back(), -1);
  EXPECT_EQ(log.size(), 32u);
}

TEST(Startup, ExitFromAnAtexitFunctionGoesOnWithTheRest) {
  std::vector<char> log;
  atexit_log = &log;
  harness h;
  auto result = h.run([](t_int, argv_type) -> t_int {
    atexit(far_function<log_f>);
    atexit(far_function<exit_from_g>);
    atexit(far_function<log_h>);
    return 3;
  });
  EXPECT_TRUE(result.exited_with(7)) << result.message;
  EXPECT_EQ(log, (std::vector<char>{'h', 'G', 'f'}));
}

TEST(Startup, FlushWithNothingPendingCallsNoDos) {
  harness h;
  std::vector<t_int> seen;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    seen = {fflush(stdin), fflush(stdout), ferror(stdout), feof(stdin)};
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0));
  EXPECT_EQ(seen, (std::vector<t_int>{0, 0, 0, 0}));
  EXPECT_TRUE(result.calls_of(0x40).empty());
  EXPECT_TRUE(result.calls_of(0x3F).empty());
}

}  // namespace
}  // namespace morvane::test
