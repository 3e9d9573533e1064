// The environment and commands: getenv over the environment block, and system through
// the command interpreter (the tail it builds, the 4B00h it makes, what it returns and
// when it refuses), in-process and from a built executable that runs itself.
#include <gtest/gtest.h>

#include <morvane/errno.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "startup/static_data.h"
#include "tests/support/call_marks.h"
#include "tests/support/harness.h"
#include "tests/support/host_process.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::u16;

// The calls of one process (by its PSP) among calls.
std::vector<platform::call_entry> calls_of_process(const std::vector<platform::call_entry> &calls,
                                                   u16 psp) {
  std::vector<platform::call_entry> out;
  for (const auto &c : calls) {
    if (c.psp == psp) out.push_back(c);
  }
  return out;
}

TEST(Getenv, MatchesTheWholeNameExactlyAndPointsIntoTheBlock) {
  struct row {
    const char *name;
    std::string environment;
    std::optional<std::string> value;
  };
  const std::string common = std::string("COMSPEC=C:\\COMMAND.COM\0PATHEXT=.COM\0PAT=short\0", 46);
  const std::vector<row> rows = {
      {"COMSPEC", common, "C:\\COMMAND.COM"},
      {"comspec", common, std::nullopt},
      {"PATH", common, std::nullopt},  // neither PATHEXT nor PAT is PATH
      {"PATH", common + std::string("PATH=C:\\DOS\0", 12), "C:\\DOS"},
      {"PAT", common, "short"},
      {"MISSING", common, std::nullopt},
      {"EMPTY", std::string("EMPTY=\0", 7), ""},
      {"COMSPEC", "", std::nullopt},  // no strings at all
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.name) + " in " + r.environment);
    harness h;
    run_options o;
    o.environment = r.environment;
    std::optional<std::string> value;
    bool in_block = false;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          far_ptr<char> found = getenv(in_target(r.name));
          if (!found) return 0;
          value = from_target(found, strlen(found));
          // The value in place: right after "NAME=" of its entry.
          far_ptr<char> block = statics().env_pointer;
          std::size_t at = r.environment.find(std::string(r.name) + "=");
          in_block = found == block + static_cast<u16>(at + std::strlen(r.name) + 1);
          return 0;
        },
        o);
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(value, r.value);
    EXPECT_EQ(in_block, r.value.has_value());
  }
}

// A child program for the interpreter to run: it exits with 42.
platform::program_descriptor child_exiting_with_42() {
  return make_program(
      "CHILD", [](t_int, argv_type) -> t_int { return 42; }, 4096);
}

// What system gives back, what errno then holds, and the one 4B00h of the program.
TEST(System, RunsTheInterpreterOfComspecAndGivesBackItsExitCode) {
  struct row {
    const char *name;
    const char *command;
    std::optional<std::string> environment;  // the harness's COMSPEC=C:\COMMAND.COM when empty
    u16 memory_top;
    t_int result, errno_after;
    std::string path, out;
  };
  const u16 top = platform::top_of_memory;
  const std::vector<row> rows = {
      {"unknown command", "dir", std::nullopt, top, 1, 77, "C:\\COMMAND.COM",
       "Bad command or file name\r\n"},
      {"internal command", "ECHO hi", std::nullopt, top, 0, 77, "C:\\COMMAND.COM", "hi\r\n"},
      {"program's exit code passed on", "child", std::nullopt, top, 42, 77, "C:\\COMMAND.COM", ""},
      {"no COMSPEC", "ECHO hi", std::string("PATH=C:\\\0", 9), top, 0, 77, "\\command.com",
       "hi\r\n"},
      {"COMSPEC names a missing program", "ECHO hi", std::string("COMSPEC=C:\\NONE.COM\0", 20), top,
       -1, 2, "C:\\NONE.COM", ""},
      {"too little memory for the interpreter", "ECHO hi", std::nullopt, 0x2200, -1, 8,
       "C:\\COMMAND.COM", ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    run_options o;
    if (r.environment) o.environment = r.environment;
    o.dos.memory_top = r.memory_top;
    o.programs.push_back(child_exiting_with_42());
    t_int got = 0, errno_after = 0;
    std::string tail;
    u16 psp = 0, data_segment = 0;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          psp = platform::active_machine().process.psp;
          data_segment = platform::active_machine().regs.ds;
          far_ptr<const char> command = in_target(r.command);
          errno = 77;
          mark(1);
          got = system(command);
          mark(2);
          errno_after = errno;
          tail = get_bytes(statics().system_command_tail.segment,
                           statics().system_command_tail.offset, std::strlen(r.command) + 6);
          return 0;
        },
        o);
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(errno_after, r.errno_after);
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(tail, static_cast<char>(std::strlen(r.command) + 3) + std::string("/c ") + r.command +
                        std::string("\r\0", 2));
    auto own = calls_of_process(calls_between(result, 1, 2), psp);
    ASSERT_EQ(count_of(own, 0x4B), 1u);
    const platform::call_entry &exec = own[0];
    EXPECT_EQ(exec.in.ax, 0x4B00);
    EXPECT_EQ(exec.path, r.path);
    // The parameter block of the data segment.
    EXPECT_EQ(exec.in.es, data_segment);
    EXPECT_EQ(exec.in.bx, library_statics::offset::system_exec_block);
    // 4Dh only after an interpreter that ran.
    EXPECT_EQ(count_of(own, 0x4D), r.result >= 0 ? 1u : 0u);
    EXPECT_EQ(own.size(), r.result >= 0 ? 2u : 1u);
  }
}

TEST(System, ExecBlockOfTheImagePointsAtTheTailInTheDataSegment) {
  harness h;
  u16 environment = 1;
  far_ptr<u8> command_tail, first_fcb(1, 1), second_fcb(1, 1), expected;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    auto block = statics().system_exec_block;
    environment = block->environment;
    command_tail = block->command_tail;
    first_fcb = block->first_fcb;
    second_fcb = block->second_fcb;
    expected = statics().system_command_tail;
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(environment, 0);
  EXPECT_EQ(command_tail, expected);
  EXPECT_TRUE(first_fcb.is_null());
  EXPECT_TRUE(second_fcb.is_null());
}

// Output still held in stdout reaches the screen after the command's own: system does not
// flush first.
TEST(System, OutputHeldInStdoutFollowsTheCommandsOwn) {
  harness h;
  u16 psp = 0;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    psp = platform::active_machine().process.psp;
    printf("before "_far);
    mark(1);
    system("ECHO hi"_far);
    mark(2);
    printf("after\n"_far);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(result.out, "hi\r\nbefore after\r\n");
  EXPECT_EQ(count_of(calls_of_process(calls_between(result, 1, 2), psp), 0x40), 0u);
}

// A program run by system that faults ends alone, as DOS ends it: its line names it, and
// system gives back 126 as for a child that ended with 126, through the interpreter or
// as COMSPEC itself. The parent goes on with what its streams held.
TEST(System, AChildThatFaultsEndsAloneAndSystemGivesBack126) {
  struct row {
    const char *name;
    std::optional<std::string> environment;
  };
  const row rows[] = {
      {"through the interpreter", std::nullopt},
      {"as COMSPEC", std::string("COMSPEC=C:\\HFAULT.EXE\0", 22)},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    run_options o;
    o.environment = r.environment;
    o.programs.push_back(make_program(
        "hfault",
        [](t_int, argv_type) -> t_int {
          printf("never written"_far);
          platform::far_fn<void()>()();
          return 0;
        },
        4096));
    t_int got = 0, errno_after = 0;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          printf("before "_far);  // held in the buffer while the child runs
          errno = 77;
          got = system("hfault"_far);
          errno_after = errno;
          printf("after\n"_far);
          return 3;
        },
        o);
    ASSERT_TRUE(result.exited_with(3)) << result.message;
    EXPECT_EQ(got, 126);
    EXPECT_EQ(errno_after, 77);
    EXPECT_EQ(result.out, "before after\r\n");
    EXPECT_EQ(result.diagnostics,
              "hfault: fault: call through a null function pointer at 0000:0000\n");
  }
}

// The longest command DOS can pass, and the refusals that run nothing: one character too
// many (errno as it was, not a byte of the static data changed), and a null command,
// which asks whether there is an interpreter.
TEST(System, TakesUpTo123CharactersAndRefusesLongerWithoutRunningAnything) {
  const std::string longest = "ECHO " + std::string(118, 'x');
  ASSERT_EQ(longest.size(), 123u);
  {
    harness h;
    t_int got = -2;
    std::string tail;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      got = system(in_target(longest));
      far_ptr<u8> t = statics().system_command_tail;
      tail = get_bytes(t.segment, t.offset, system_tail_size);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(got, 0);
    EXPECT_EQ(tail, std::string(1, '\x7E') + "/c " + longest + std::string("\r\0", 2));
    EXPECT_EQ(result.out, std::string(118, 'x') + "\r\n");
  }
  struct row {
    const char *name;
    std::optional<std::string> command;
    t_int result;
  };
  const std::vector<row> rows = {
      {"124 characters", "ECHO " + std::string(119, 'x'), -1},
      {"far over", std::string(2000, 'y'), -1},
      {"null command", std::nullopt, 1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    t_int got = 0, errno_after = 0;
    std::string before, after;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<const char> command = r.command ? in_target(*r.command) : nullptr;
      errno = 77;
      before = statics_bytes();
      mark(1);
      got = system(command);
      mark(2);
      after = statics_bytes();
      errno_after = errno;
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(errno_after, 77);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(calls_between(result, 1, 2).empty());
    EXPECT_EQ(result.out, "");
  }
}

// runself runs itself through system as a user would, from its executable: the child's
// exit code comes back, and a missing interpreter gives -1 with errno 2.
TEST(System, ExecutableRunsItselfAndGetsTheChildsExitCode) {
  struct row {
    std::string code;
    std::vector<std::string> environment;
    std::string out;
  };
  const std::vector<row> rows = {
      {"0", {}, "child exits with 0\r\nsystem gave 0, errno 0\r\n"},
      {"7", {}, "child exits with 7\r\nsystem gave 7, errno 0\r\n"},
      {"255", {}, "child exits with 255\r\nsystem gave 255, errno 0\r\n"},
      {"7", {"COMSPEC=C:\\MISSING.COM"}, "system gave -1, errno 2\r\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.code + (r.environment.empty() ? "" : " " + r.environment[0]));
    process_result p = run_process(built_program("runself"),
                                   {.args = {"run", r.code}, .environment = r.environment});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, r.out);
    EXPECT_EQ(p.err, "");
  }
  process_result child = run_process(built_program("runself"), {.args = {"9"}});
  EXPECT_EQ(child.status, 9);
}

}  // namespace
}  // namespace morvane::test
