/*
 * Runs small programs inside a simulated DOS machine and checks the run-time library's start-up,
 * termination and thin DOS wrappers. A test builds a harness, hands run a lambda that acts as the
 * program's main, and carries values out of it through captured host variables. Once the program
 * has ended, the result gives the exit code, the printed text and the ordered record of DOS calls
 * with their registers on entry and return, so most of the checking is done after the run.
 * Functions registered with atexit take no arguments, so they reach their test's data through two
 * namespace-level pointers that must be set before termination begins.
 */
#include <gtest/gtest.h>
#include <algorithm>

#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "startup/dos_services.h"
#include "startup/static_data.h"
#include "stdio/stream.h"
#include "tests/support/call_marks.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::u16;

// The NUL-terminated string at p.
std::string string_at(far_ptr<char> p) {
  // The library's own strlen measures the string in target memory, so p must point at a terminated
  // string, and the callers do this inside the lambda, while the program is still running.
  return from_target(p, strlen(p));
}

// A status is 16 bits wide but DOS takes one byte: 256 is 0100h and ends as 0, and -1 is FFFFh and
// ends as 255. Returning from main and calling exit must agree.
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

// The register record shows when the entry routine leaves the data segment DOS gave it: the resize
// still runs with DS at the PSP, the version request already with the program's own segment.
TEST(Startup, EntryRoutineShrinksItsBlockAndReadsTheVersion) {
  harness h;
  u16 data_segment = 0;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    // Read inside main, where the switch of DS has long been made; the value is compared with the
    // recorded calls below.
    data_segment = platform::active_machine().regs.ds;
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  // Resize, version, and at the end 4Ch: the set-up of the streams and of argv calls no DOS.
  std::vector<int> services;
  for (const auto &c : result.calls) services.push_back(c.in.ah());
  ASSERT_EQ(services, (std::vector<int>{0x4A, 0x30, 0x4C}));
  u16 psp = result.calls[0].psp;
  // 4Ah takes the new block size in BX, counted in paragraphs of 16 bytes, and the block's segment
  // in ES. 1111h paragraphs are 11110h, or 69904, bytes.
  EXPECT_EQ(result.calls[0].in.bx, 0x1111);
  EXPECT_EQ(result.calls[0].in.es, psp);
  EXPECT_EQ(result.calls[0].in.ds, psp);  // still DOS's data segment
  // Without this difference the next check could not tell a switched DS from one left alone.
  EXPECT_NE(data_segment, psp);
  EXPECT_EQ(result.calls[1].in.ds, data_segment);  // switched before the version is asked
}

// The first four items of the data segment, in place and width.
static_assert(library_statics::offset::lib_banner == 0 &&
              library_statics::offset::psp_pointer == 7 &&
              library_statics::offset::env_pointer == 11 &&
              library_statics::offset::dos_version == 15);

TEST(Startup, DataSegmentBeginsWithTheBannerAndTheStartUpItems) {
  harness h;
  run_options o;
  o.dos.dos_version = 0x0616;
  std::string head;
  u16 environment_segment = 0;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        platform::machine &m = platform::active_machine();
        // Seventeen bytes cover all four items: 7 of banner, 4 and 4 for the two far pointers, and
        // 2 for the version. They are copied out now because they are compared after the run.
        head = get_bytes(m.regs.ds, 0, 17);
        // Offset 2Ch of the PSP holds the segment of the program's environment, which gives a
        // second source to check env_pointer against.
        environment_segment = m.read16(far_ptr<u8>(statics().psp_pointer).segment, 0x2C);
        return 0;
      },
      o);
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  u16 psp = result.calls[0].psp;
  // Puts a little-endian word together: bytes 16h 06h become 0616h. The casts to u8 come first
  // because a plain char of 80h or more may be negative and would set the whole high byte.
  auto word = [&](std::size_t at) {
    return static_cast<u16>(static_cast<u8>(head[at]) | static_cast<u8>(head[at + 1]) << 8);
  };
  EXPECT_EQ(head.substr(0, 7), "MORVANE");
  EXPECT_EQ(word(7), 0);  // psp_pointer: offset, then segment
  EXPECT_EQ(word(9), psp);
  EXPECT_EQ(word(11), 0);  // env_pointer
  EXPECT_EQ(word(13), environment_segment);
  // Rules out a match of two zero segments in the line above.
  EXPECT_NE(environment_segment, 0);
  EXPECT_EQ(word(15), 0x0616);  // dos_version
}

// The stored word has the major version in its high byte, so versions compare as plain numbers:
// 031Eh is 3.30 and 0616h is 6.22. DOS itself answers 30h with the major number in AL, the low
// byte.
TEST(Startup, DosVersionWord) {
  for (auto [version, word] :
       {std::pair<u16, u16>{0x031E, 0x031E}, {0x0500, 0x0500}, {0x0616, 0x0616}}) {
    harness h;
    run_options o;
    o.dos.dos_version = version;
    t_unsigned seen = 0;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          seen = statics().dos_version;
          return 0;
        },
        o);
    ASSERT_TRUE(result.exited_with(0));
    EXPECT_EQ(seen, word);
  }
}

// The paragraph count is size / 16 + 1, with no rounding first: 15 gives 0 + 1, 16 gives 1 + 1,
// and 65535 gives 4095 + 1 = 4096. Dividing before adding keeps the largest size from wrapping in
// 16 bits, and a size of 0 still gets a block of its own.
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
    // The pointer is the segment DOS returned in AX with offset 0, so no header lies in front of
    // the caller's bytes.
    EXPECT_EQ(p.offset, 0);
    EXPECT_EQ(p.segment, allocs[0].out.ax);
  }
}

// Covers malloc and the os_alloc wrapper beneath one refusal by DOS: both must give 0000:0000, and
// freeing that pointer must not reach DOS.
TEST(Startup, FailedAllocationGivesTheNullPointer) {
  harness h;
  run_options o;
  o.dos.memory_top = 0x3000;  // a small arena: the program's own block takes most of it
  // The starting values are neither null nor a likely result, so the zeros checked below must have
  // been written by the calls.
  far_ptr<void> p(0xFFFF, 0xFFFF), stored(0xFFFF, 0xFFFF);
  t_unsigned segment = 0xFFFF;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        p = malloc(65535);
        free(p);  // a null pointer: no DOS call
        // os_alloc itself overwrites whatever the block pointer held.
        platform::stack_local<far_ptr<void>> block(far_ptr<void>(0xFFFF, 0xFFFF));
        segment = os_alloc(65535, block.address());
        stored = block.get();
        return 0;
      },
      o);
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_TRUE(p == nullptr);
  EXPECT_EQ(p.segment, 0);
  EXPECT_EQ(p.offset, 0);
  EXPECT_EQ(segment, 0);
  EXPECT_EQ(stored.segment, 0);
  EXPECT_EQ(stored.offset, 0);
  // One request from malloc and one from os_alloc: the size was passed on to DOS each time, and
  // the carry flag checked next shows that DOS refused it.
  ASSERT_EQ(result.calls_of(0x48).size(), 2u);
  EXPECT_TRUE(result.calls_of(0x48)[0].out.carry());
  EXPECT_TRUE(result.calls_of(0x49).empty());
}

// The freed segment is segment + offset / 16, with the remainder dropped: 1234:0020 gives 1234h +
// 2 = 1236h, while 1234:000F gives 1234h + 0.
TEST(Startup, FreeNamesTheSegmentPlusOffsetOverSixteen) {
  harness h;
  auto result = h.run([](t_int, argv_type) -> t_int {
    // Neither address was allocated by this program; what counts is the ES each call passes, not
    // whether DOS accepts it.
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
  // Mode 0444 makes the file read-only, which is what makes the first open fail.
  h.write_file("RO.TXT", "abc", 0444);
  std::vector<t_unsigned> seen;  // result and flag of each call
  auto result = h.run([&](t_int, argv_type) -> t_int {
    platform::stack_local<t_unsigned> flag;
    // Access mode 2 asks for reading and writing. DOS refuses it with error 5, access denied, and
    // the wrapper returns that code in place of a handle and sets the flag to 1.
    seen.push_back(os_open("RO.TXT"_far, 2, flag.address()));
    seen.push_back(flag.get());
    t_unsigned handle = os_open("RO.TXT"_far, 0, flag.address());
    seen.push_back(flag.get());
    platform::stack_buffer buffer(8);
    // Eight bytes are asked for and three exist: a short count is a success, not an error.
    seen.push_back(os_read(handle, buffer.address(), 8, flag.address()));
    *flag.address() = 1;  // the wrapper clears the flag on success
    seen.push_back(os_read(handle, buffer.address(), 8, flag.address()));  // end of file
    seen.push_back(flag.get());
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  // In order: error 5 with flag 1, flag 0 of the good open, 3 bytes read, then 0 bytes at the end
  // of the file with the flag cleared again.
  EXPECT_EQ(seen, (std::vector<t_unsigned>{5, 1, 0, 3, 0, 0}));
}

// The first blank of the tail is dropped and every further single space ends an argument, so two
// spaces in a row make an empty one and a trailing space makes an empty last one. Tabs and
// quotation marks are ordinary characters. At most 18 arguments are kept; words 19 and 20 of the
// last row are left out.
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
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17",
        "18"}},
  };
  for (const row &r : rows) {
    harness h;
    run_options o;
    o.tail = r.tail;
    std::vector<std::string> seen;
    bool terminated = false;
    auto result = h.run(
        [&](t_int argc, argv_type argv) -> t_int {
          for (t_int i = 1; i < argc; ++i) seen.push_back(string_at(argv[i]));
          // The slot after the last argument must be null, also with the list full, where argc is
          // 19.
          terminated = far_ptr<char>(argv[argc]).is_null();
          // Passing argc out as the exit code checks it apart from the strings: the tail \" a b\"
          // ends with 3, one more than its two arguments.
          return argc;
        },
        o);
    // The exit code differs from row to row, so this asks for no more than a normal end.
    ASSERT_TRUE(result.how == run_result::outcome::exited) << result.message;
    EXPECT_EQ(result.exit_code, r.args.size() + 1) << "tail '" << r.tail << "'";
    EXPECT_EQ(seen, r.args) << "tail '" << r.tail << "'";
    EXPECT_TRUE(terminated);
  }
}

// Arguments are not copied: argv points into the PSP's command tail, where the separating spaces
// and the closing CR have been overwritten with NULs. The tail's text starts at offset 81h.
TEST(Startup, CommandTailIsCutInPlace) {
  struct row {
    std::string tail;
    std::string cut;           // the PSP's bytes from 81h to the old CR, after the cut
    std::vector<u16> offsets;  // of argv[1] onward in the PSP
  };
  std::string twenty = " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20";
  std::string twenty_cut = " ";
  // Each of the first 18 words is followed by the NUL that replaced its space.
  for (int i = 1; i <= 18; ++i) twenty_cut += std::to_string(i) + '\0';
  // The space between 19 and 20 survives, yet the CR at the end has still become a NUL. The
  // explicit length of 6 keeps that NUL in the string.
  twenty_cut += std::string("19 20\0", 6);  // past the 18th word nothing is looked at
  std::vector<u16> twenty_offsets;
  // Walks from word to word by searching for the next space: \"1\" is at index 1, so at offset
  // 82h, and \"2\" at index 3, so at 84h. It stops after 18 words, as the start-up does.
  for (std::size_t at = 1; twenty_offsets.size() < 18; at = twenty.find(' ', at) + 1) {
    twenty_offsets.push_back(static_cast<u16>(0x81 + at));
  }
  // The literals carry explicit lengths because a std::string made from a bare literal would end
  // at its first embedded NUL. In the \"  a\" row the second space turns into the empty first
  // argument at 82h.
  std::vector<row> rows = {
      {" a b", std::string(" a\0b\0", 5), {0x82, 0x84}},
      {"  a", std::string(" \0a\0", 4), {0x82, 0x83}},
      {"", std::string("\0", 1), {}},
      {twenty, twenty_cut, twenty_offsets},
  };
  for (const row &r : rows) {
    harness h;
    run_options o;
    o.tail = r.tail;
    std::string cut;
    std::vector<u16> offsets;
    bool in_psp = true;
    auto result = h.run(
        [&](t_int argc, argv_type argv) -> t_int {
          far_ptr<u8> psp = statics().psp_pointer;
          // One byte more than the tail, to take in the place where the CR stood.
          cut = get_bytes(psp.segment, 0x81, r.tail.size() + 1);
          for (t_int i = 1; i < argc; ++i) {
            far_ptr<char> arg = argv[i];
            // Gathers the answer for all arguments, so that one pointer outside the PSP's segment
            // makes it false for good.
            in_psp = in_psp && arg.segment == psp.segment;
            offsets.push_back(arg.offset);
          }
          return 0;
        },
        o);
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(cut, r.cut) << "tail '" << r.tail << "'";
    EXPECT_EQ(offsets, r.offsets) << "tail '" << r.tail << "'";
    EXPECT_TRUE(in_psp);
  }
}

// Runs a program under the given options and returns its argv[0]. It uses EXPECT and not ASSERT
// because the ASSERT macros leave with a plain return, which a function with a result can't have.
std::string program_name(const run_options &o) {
  harness h;
  std::string name;
  auto result = h.run(
      [&](t_int, argv_type argv) -> t_int {
        name = string_at(argv[0]);
        return 0;
      },
      o);
  EXPECT_TRUE(result.exited_with(0)) << result.message;
  return name;
}

// argv[0] comes from the program path DOS stores after the environment strings. It is empty for
// version 3.00 even though the path is there, and also for a newer DOS when a zero word stands in
// its place.
TEST(Startup, ProgramNameFollowsTheEnvironment) {
  struct row {
    u16 version;
    platform::environment_trailer trailer;
    // Optional because an empty environment is a case of its own, distinct from leaving the option
    // unset.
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

// os_exec and its flagged sibling restore the same registers.
TEST(Startup, ExecKeepsTheStackAndDataSegmentWhenDosDestroysThem) {
  // All four pairings are run, so that a register restored in one wrapper but not in the other
  // shows up.
  for (auto both : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                    std::pair{true, true}}) {
    bool destroy = both.first, flagged = both.second;  // named variables: the lambda uses them
    SCOPED_TRACE(std::to_string(destroy) + " " + std::to_string(flagged));
    harness h;
    run_options o;
    o.dos.exec_destroys_registers = destroy;
    platform::registers before, after;
    u16 kept_sp = 0, kept_ss = 0, flag_after = 0;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          platform::machine &m = platform::active_machine();
          // Holds the child's command tail: a count byte of 0 followed by the CR, which means no
          // arguments.
          platform::stack_buffer block(14);
          far_ptr<char> tail = block.address();
          tail[0] = 0;
          tail[1] = '\r';
          // The parameter block of 4Bh is seven words: the environment segment, a far pointer to
          // the command tail and two far pointers to file control blocks. An environment segment
          // of 0 gives the child a copy of the caller's.
          platform::stack_buffer params(14);
          far_ptr<u16> p = params.address<u16>();
          p[0] = 0;
          p[1] = tail.offset;
          p[2] = tail.segment;
          for (int i = 3; i < 7; ++i) p[i] = 0;
          // Starts at 7, a value that is neither of the flag's own, so the end value shows whether
          // the wrapper wrote to it.
          platform::stack_local<t_unsigned> flag(7);
          // Taken after the last stack object has been made, so that both snapshots belong to the
          // same stack depth.
          before = m.regs;
          if (flagged) {
            os_exec_flagged("C:\\COMMAND.COM"_far, params.address<const void>(), flag.address());
          } else {
            os_exec("C:\\COMMAND.COM"_far, params.address<const void>());
          }
          after = m.regs;
          flag_after = flag.get();
          // The saved words are read through CS, which is where the wrapper has to keep them:
          // after the call DOS may have changed SS, SP and DS, and nothing else would lead back to
          // the stack.
          kept_sp = m.read16(m.regs.cs, exec_saved_sp_word);
          kept_ss = m.read16(m.regs.cs, exec_saved_ss_word);
          return 0;
        },
        o);
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    ASSERT_EQ(result.calls_of(0x4B).size(), 1u);
    EXPECT_FALSE(result.calls_of(0x4B)[0].out.carry());
    if (destroy) {
      // Shows that the simulated DOS really did spoil SS in this row; otherwise the restored
      // values below would prove little.
      EXPECT_NE(result.calls_of(0x4B)[0].out.ss, before.ss);
    }
    // SS:SP as they were at the call, kept in the code segment, not on the stack.
    EXPECT_EQ(kept_sp, result.calls_of(0x4B)[0].in.sp);
    EXPECT_EQ(kept_ss, result.calls_of(0x4B)[0].in.ss);
    EXPECT_EQ(after.ss, before.ss);
    EXPECT_EQ(after.sp, before.sp);
    EXPECT_EQ(after.ds, before.ds);
    EXPECT_EQ(after.es, before.es);
    // The flagged wrapper clears the flag on success; the plain one has no flag to write, so the 7
    // stays.
    EXPECT_EQ(flag_after, flagged ? 0 : 7);
  }
}

// The flagged exec tells a program that never started from one that ran, and 4Dh gives
// the exit code of the one that ran.
TEST(Startup, FlaggedExecReportsTheDosErrorAndExitCodeComesFrom4Dh) {
  struct row {
    const char *path;
    u16 flag, result, exit_code;
  };
  // The missing program gives flag 1 and DOS error 2, file not found. Its exit code of 0 is simply
  // the variable's starting value, since 4Dh isn't asked in that row.
  for (const row &r : {row{"C:\\COMMAND.COM", 0, 0, 0x0001}, row{"C:\\NONE.COM", 1, 2, 0}}) {
    SCOPED_TRACE(r.path);
    harness h;
    u16 flag = 7, result_word = 0, exit_code = 0;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      platform::stack_buffer tail(16);
      // The first byte is the length of the text after it: \"/c dir\" is 6 characters, and the
      // closing CR is not counted.
      put_bytes(tail.address().segment, tail.address().offset, "\x06/c dir\r");
      platform::stack_buffer params(14);
      far_ptr<u16> p = params.address<u16>();
      p[0] = 0;
      p[1] = tail.address().offset;
      p[2] = tail.address().segment;
      for (int i = 3; i < 7; ++i) p[i] = 0;
      platform::stack_local<t_unsigned> flag_word;
      result_word =
          os_exec_flagged(in_target(r.path), params.address<const void>(), flag_word.address());
      flag = flag_word.get();
      // Asked after a successful start and not otherwise, because 4Dh speaks of a child that has
      // ended and here there would be none.
      if (flag == 0) exit_code = os_child_exit_code();
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(flag, r.flag);
    // The returned word is an error code when the flag is 1; after a success it is not compared.
    if (r.flag) {
      EXPECT_EQ(result_word, r.result);
    }
    EXPECT_EQ(exit_code, r.exit_code);  // "dir" is no command: 1, a normal end (AH 0)
  }
}

// The scripted clock answers with the first moment and then with the second. The date is asked for
// first, so the record combines 22 December with the time 00:00:00.05 of the day after.
TEST(Startup, DateAndTimeAcrossMidnightGiveTheEarlierDay) {
  harness h;
  run_options o;
  platform::date_time before_midnight{2026, 12, 22, 2, 23, 59, 59, 99};
  platform::date_time after_midnight{2026, 12, 23, 3, 0, 0, 0, 5};
  o.clock = platform::scripted_clock({before_midnight, after_midnight});
  std::array<t_unsigned, 7> got{};
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        platform::stack_local<date_time_record> record;
        os_datetime(record.address());
        far_ptr<date_time_record> r = record.address();
        // The fields are copied out one by one because the record lives on the target's stack,
        // which is gone after the run.
        got = {r->year, r->month, r->day, r->hour, r->minute, r->second, r->hundredths};
        return 0;
      },
      o);
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(got, (std::array<t_unsigned, 7>{2026, 12, 22, 0, 0, 0, 5}));
}

// Functions registered with atexit: they log into the test's order vector.
std::vector<char> *atexit_log = nullptr;
void log_f() {
  atexit_log->push_back('f');
}
void log_g() {
  atexit_log->push_back('g');
}
void log_h() {
  atexit_log->push_back('h');
}
// Logs a capital G so that the log tells it from log_g, then starts a second exit while the first
// is still working through the list.
void exit_from_g() {
  atexit_log->push_back('G');
  exit(7);
}

// An exit from a registered function goes on with the functions not yet run, then ends
// with its own status.
TEST(Startup, AtexitRunsLastRegisteredFirstAlsoAfterAnExitFromOne) {
  struct row {
    bool g_exits;
    platform::u8 code;
    std::vector<char> log;
  };
  // With main returning 3, the plain row logs h, g, f and ends with 3. When g calls exit(7), f
  // still runs, h does not run again, and the later status 7 wins.
  for (const row &r : {row{false, 3, {'h', 'g', 'f'}}, row{true, 7, {'h', 'G', 'f'}}}) {
    SCOPED_TRACE(r.g_exits);
    std::vector<char> log;
    atexit_log = &log;
    harness h;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      atexit(far_function<log_f>);
      // Placed between f and h, so that when it exits, one function has already run and one is
      // still due.
      atexit(r.g_exits ? far_fn<void()>(far_function<exit_from_g>) : far_function<log_g>);
      atexit(far_function<log_h>);
      return 3;
    });
    EXPECT_TRUE(result.exited_with(r.code)) << result.message;
    EXPECT_EQ(log, r.log);
  }
}

TEST(Startup, AtexitHoldsThirtyTwoFunctions) {
  std::vector<char> log;
  atexit_log = &log;
  harness h;
  std::vector<t_int> results;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    // One more than the table holds. The same function may be registered repeatedly and each
    // registration counts, so log_f runs 32 times.
    for (int i = 0; i < 33; ++i) results.push_back(atexit(far_function<log_f>));
    return 0;
  });
  EXPECT_TRUE(result.exited_with(0));
  // Thirty-two zeros together with a last result of -1 mean that it was the 33rd call, and no
  // earlier one, that was refused.
  EXPECT_EQ(std::count(results.begin(), results.end(), 0), 32);
  EXPECT_EQ(results.back(), -1);
  EXPECT_EQ(log.size(), 32u);
}

// The nineteen fields of FILE, in order and width: 48 bytes.
namespace file_offsets {
using o = FILE::offset;
// The gaps between offsets fix the widths: the file position and the four far pointers take 4
// bytes each and the other fourteen fields 2 each, 5 * 4 + 14 * 2 = 48.
static_assert(o::handle == 0 && o::bypass_ok == 2 && o::quick_line == 4 && o::text_mode == 6 &&
              o::slot == 8 && o::buf_file_pos == 10 && o::data_start == 14 && o::buf_size == 18 &&
              o::cursor == 20 && o::data_end == 24 && o::error_flag == 28 && o::eof_flag == 30 &&
              o::pushback == 32 && o::buf_mode == 34 && o::buf_storage == 36 &&
              o::strip_newline == 40 && o::direction == 42 && o::update == 44 &&
              o::user_buffer == 46 && FILE::record_size == 48);
}  // namespace file_offsets

// A standard stream's fields, with data_start, cursor and data_end as distances, and the
// bytes of its storage block that the set-up writes.
struct standard_stream_view {
  // Long holds both kinds of value found here without change: an unsigned word such as FFFFh and a
  // negative file position such as -BUFSIZ.
  long handle, bypass_ok, quick_line, text_mode, slot, buf_file_pos, data_start, buf_size, cursor,
      data_end, error_flag, eof_flag, pushback, buf_mode, strip_newline, direction, update,
      user_buffer;
  int zero_2, zero_3, sentinel;
  bool operator==(const standard_stream_view &) const = default;
};
// Prints a selection of the fields, so two views that look alike in a failure message can still
// differ, for example in buf_size or text_mode.
std::ostream &operator<<(std::ostream &os, const standard_stream_view &v) {
  return os << "handle " << v.handle << " slot " << v.slot << " pos " << v.buf_file_pos << " start "
            << v.data_start << " cursor " << v.cursor << " end " << v.data_end << " direction "
            << v.direction << " pushback " << v.pushback << " mode " << v.buf_mode << " bytes "
            << v.zero_2 << "," << v.zero_3 << "," << v.sentinel;
}
// Must run inside the program, since it reads target memory. Turning pointers into distances makes
// the view independent of where the blocks lie, so one table of expected values serves any layout.
standard_stream_view view_of(far_ptr<FILE> f, far_ptr<u8> block) {
  far_ptr<char> storage = f->buf_storage, start = f->data_start, cursor = f->cursor,
                end = f->data_end;
  EXPECT_TRUE(storage == platform::far_cast<char>(block));
  // The values are matched to the struct's members by position, so this list has to stay in the
  // order of the declaration.
  return {f->handle.get(),
          f->bypass_ok.get(),
          f->quick_line.get(),
          f->text_mode.get(),
          f->slot.get(),
          f->buf_file_pos.get().value(),
          start - storage,
          f->buf_size.get(),
          cursor - start,
          end - start,
          f->error_flag.get(),
          f->eof_flag.get(),
          f->pushback.get(),
          f->buf_mode.get(),
          f->strip_newline.get(),
          f->direction.get(),
          f->update.get(),
          f->user_buffer.get(),
          block[2],
          block[3],
          static_cast<u8>(*end)};
}

TEST(Startup, StandardStreamsAreSetUpAsTheTableGivesThem) {
  harness h;
  std::vector<standard_stream_view> at_start, set_up_again;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    auto s = statics();
    std::array<std::pair<far_ptr<FILE>, far_ptr<u8>>, 3> streams = {
        {{stdin, s.stdin_storage}, {stdout, s.stdout_storage}, {stderr, s.stderr_storage}}};
    for (auto [f, block] : streams) at_start.push_back(view_of(f, block));
    // Over scribbled records and blocks the set-up still leaves every field as given.
    for (auto [f, block] : streams) {
      // AAh appears in none of the expected values, so a field that the set-up skips would show in
      // the second comparison.
      platform::active_machine().fill(f.segment, f.offset, FILE::record_size, 0xAA);
      platform::active_machine().fill(block.segment, block.offset, buffer_storage_size, 0xAA);
    }
    std_stream_setup();
    for (auto [f, block] : streams) set_up_again.push_back(view_of(f, block));
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  const long n = BUFSIZ;
  // The reading stream starts with its cursor at the end of the buffer and a file position of -n,
  // so position plus cursor is -n + n = 0 and the first read has to fetch data. The two writing
  // streams start at position 0 with the cursor at the front and the whole buffer free.
  std::vector<standard_stream_view> expected = {
      {0, 0, 0, 1, 0xFFFF, -n, 4, n, n, n, 0, 0, -1, _IOLBF, 0, 2, 0, 0, 0, 0, '\n'},
      {1, 0, 0, 1, 0xFFFF, 0, 4, n, 0, n, 0, 0, -1, _IOLBF, 0, 1, 0, 0, 0, 0, '\n'},
      {2, 0, 0, 1, 0xFFFF, 0, 4, n, 0, n, 0, 0, -1, _IOLBF, 0, 1, 0, 0, 0, 0, '\n'},
  };
  EXPECT_EQ(at_start, expected);
  EXPECT_EQ(set_up_again, expected);
}

// Functions registered with atexit that show where termination is.
far_ptr<FILE> open_at_exit = nullptr;
// The mark leaves a recognisable call in the DOS record. The text after it merely joins what main
// left in the buffer, so both parts go out in the one write made when the stream is closed.
void mark_and_write() {
  mark(1);
  fputs(" and at exit"_far, open_at_exit);
}

TEST(Startup, TerminationRunsAtexitThenClosesStreamsThenFlushesStdoutAndStderr) {
  harness h;
  h.write_file("OUT.TXT", "");
  std::vector<t_int> registered;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    open_at_exit = fopen("OUT.TXT"_far, "w"_far);
    fputs("in main"_far, open_at_exit);
    fputs("out"_far, stdout);
    fputs("err"_far, stderr);
    registered.push_back(atexit(nullptr));  // registers, but leaves its slot empty
    registered.push_back(atexit(far_function<mark_and_write>));
    // The null registration returned 0 but used no room: the next function sits in entry 0 of the
    // table.
    registered.push_back(static_cast<t_int>(far_fn<void()>(statics().atexit_table[0]) ==
                                            far_function<mark_and_write>));
    mark(0);
    return 5;
  });
  ASSERT_TRUE(result.exited_with(5)) << result.message;
  EXPECT_EQ(registered, (std::vector<t_int>{0, 0, 1}));
  EXPECT_EQ(h.read_file("OUT.TXT"), "in main and at exit");
  EXPECT_EQ(result.out, "out");
  EXPECT_EQ(result.err, "err");
  // After main: the registered function, the file's flush, close and two frees, the flush of
  // stdout, then of stderr, and the end.
  std::vector<int> services, bx;
  bool after_main = false;
  for (const auto &c : result.calls) {
    if (after_main) {
      services.push_back(c.in.ah());
      bx.push_back(c.in.bx);
    }
    // Set after the test above, so the mark itself is left out. The mark uses 30h as the entry
    // routine does, and BX of 0 tells the two apart.
    after_main = after_main || (c.in.ah() == 0x30 && c.in.bx == 0);
  }
  ASSERT_EQ(services, (std::vector<int>{0x30, 0x40, 0x3E, 0x49, 0x49, 0x40, 0x40, 0x4C}));
  EXPECT_EQ(bx[0], 1);  // the mark of the registered function
  // bx runs parallel to services: entries 1 and 2 are the file's write and close, 5 and 6 the
  // writes to handles 1 and 2. Entries 3 and 4 are the frees, which name their block in ES, so BX
  // is not checked there.
  EXPECT_EQ(bx[1], first_file_handle);
  EXPECT_EQ(bx[2], first_file_handle);
  EXPECT_EQ(bx[5], 1);
  EXPECT_EQ(bx[6], 2);
}

TEST(Startup, FlushWithNothingPendingCallsNoDos) {
  harness h;
  std::vector<t_int> seen;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    // A braced list is evaluated from left to right, so the calls happen in the order written.
    seen = {fflush(stdin), fflush(stdout), ferror(stdout), feof(stdin)};
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0));
  EXPECT_EQ(seen, (std::vector<t_int>{0, 0, 0, 0}));
  // The record covers the whole run, so this also shows that the flushes at termination write
  // nothing when the buffers are empty.
  EXPECT_TRUE(result.calls_of(0x40).empty());
  EXPECT_TRUE(result.calls_of(0x3F).empty());
}

}  // namespace
}  // namespace morvane::test
