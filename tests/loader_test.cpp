#include <gtest/gtest.h>

#include "tests/support/host_process.h"

namespace morvane::test {
namespace {

TEST(Loader, TakesTheLongestCommandLineDosAllowsAndRunsWithStandardInputClosed) {
  struct row {
    const char *name;
    process_options options;
  };
  const row rows[] = {
      {"a tail of 126 characters", {.args = {std::string(125, 'x')}}},
      {"standard input closed", {.close_stdin = true}},
  };
  for (const row &r : rows) {
    process_result p = run_process(built_program("hello"), r.options);
    EXPECT_EQ(p.status, 0) << r.name << ": " << p.err;
    EXPECT_EQ(p.out, "hello, world\r\n") << r.name;
  }
}

TEST(Loader, BuildsTheDosEnvironmentAndTailFromTheHost) {
  struct row {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string out;
  };
  std::vector<row> rows = {
      {"settings dropped, COMSPEC added, both blanks kept in the tail",
       {"a", "b  c"},
       {"PATH=/bin", "MORVANE_TRACE=0", "HOME=/h"},
       "arg C:\\SHOWENV.EXE\r\narg a\r\narg b\r\narg \r\narg c\r\nenv PATH=/bin\r\nenv HOME=/h\r\n"
       "env COMSPEC=C:\\COMMAND.COM\r\n"},
      {"COMSPEC kept as the host has it",
       {},
       {"COMSPEC=C:\\OTHER.COM", "X=1"},
       "arg C:\\SHOWENV.EXE\r\nenv COMSPEC=C:\\OTHER.COM\r\nenv X=1\r\n"},
      {"empty host environment", {}, {}, "arg C:\\SHOWENV.EXE\r\nenv COMSPEC=C:\\COMMAND.COM\r\n"},
  };
  for (const row &r : rows) {
    process_result p =
        run_process(built_program("showenv"), {.args = r.args, .environment = r.environment});
    EXPECT_EQ(p.status, 0) << r.name << ": " << p.err;
    EXPECT_EQ(p.out, r.out) << r.name;
  }
}

// Refusals before the program starts give 125, a fault 126; each is one line on the
// standard error and nothing on the standard output.
TEST(Loader, RefusesWhatNoDosCouldRunAndReportsAFault) {
  struct row {
    const char *name;
    process_options options;
    int status;
    std::string message_start;
  };
  std::vector<row> rows = {
      {"command line over 126 characters", {.args = {std::string(126, 'x')}}, 125, "showenv: "},
      {"bad version", {.environment = {"MORVANE_DOS_VERSION=6.2"}}, 125, "showenv: "},
      {"version not a number", {.environment = {"MORVANE_DOS_VERSION=six"}}, 125, "showenv: "},
      {"bad trace setting", {.environment = {"MORVANE_TRACE=yes"}}, 125, "showenv: "},
      {"environment over 32 KB",
       {.environment = {"BIG=" + std::string(33000, 'x')}},
       125,
       "showenv: "},
      {"host root as drive C:", {.directory = "/"}, 125, "showenv: "},
      {"fault in the program", {.args = {"fault"}}, 126, "showenv: fault: "},
  };
  for (const row &r : rows) {
    process_result p = run_process(built_program("showenv"), r.options);
    EXPECT_EQ(p.status, r.status) << r.name;
    EXPECT_EQ(p.out, "") << r.name;
    EXPECT_TRUE(p.err.starts_with(r.message_start)) << r.name << ": " << p.err;
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << r.name << ": " << p.err;
  }
}

}  // namespace
}  // namespace morvane::test
