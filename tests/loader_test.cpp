#include <gtest/gtest.h>

#include "tests/support/host_process.h"

namespace morvane::test {
namespace {

TEST(Loader, TakesTheLongestCommandLineDosAllowsAndRunsWithStandardInputClosed) {
  struct row {
    const char *name;
    process_options options;
  };
  // The tail begins with the blank after the program's name, so an argument of 125 characters
  // makes 1 + 125 = 126, the longest accepted. One character more is refused with status 125 in
  // the refusal table below.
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
  // The tail is one string, so the host's argument boundaries are lost: "b  c" is split again at
  // its blanks, and the two adjacent ones give b, an empty argument and c. Variables keep the
  // host's order, and COMSPEC goes last only when the host has none.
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
  // Version 6.2 fails because the minor part needs two digits. The big variable takes 4 + 33000 =
  // 33004 bytes, past the 32768 of 32 KB. Only the last row gets as far as running the program,
  // hence its 126.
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

// A printf format that never meets a NUL ends the run with a fault within a bounded time,
// whatever the output has reached by then.
TEST(Loader, AFormatThatNeverEndsStopsTheProgramWithAFault) {
  for (std::string what : {"format-without-nul", "stderr-without-nul", "overlapping-sprintf"}) {
    SCOPED_TRACE(what);
    process_result p = run_process(built_program("hazards"),
                                   {.args = {what}, .time_limit = std::chrono::seconds(60)});
    // Checked first and fatal, because the status and output of a run that hit the time limit say
    // nothing about the fault.
    ASSERT_FALSE(p.timed_out);
    EXPECT_EQ(p.status, 126);
    // Searched for rather than expected at the start, since the program may have written to
    // standard error before the fault. The first newline after it must then be the last byte, so
    // the fault line ends the stream.
    std::size_t fault = p.err.find("hazards: fault: string with no NUL in its segment at ");
    ASSERT_NE(fault, std::string::npos) << p.err.substr(0, 200);
    EXPECT_EQ(p.err.find('\n', fault), p.err.size() - 1);
    // 0x30000 is 196608 bytes, three segments of 64 KB, which bounds what a runaway format may
    // write before it is stopped.
    EXPECT_LT(p.out.size() + p.err.size(), 0x30000u);
  }
}

// A write to the interrupt vector table (0000:0000 to 0000:03FF) is reported when the
// program ends, its exit status unchanged; with MORVANE_NULL_CHECK=1 it is a fault at once.
TEST(Loader, ReportsANullPointerAssignment) {
  struct row {
    const char *what;
    std::vector<std::string> environment;
    int status;
    std::string out, err;
  };
  // Status 3 is the program's own. With the check off, "written" still comes out and the report
  // follows at the end; with it on, the fault comes before that output. The high-write rows are
  // the control: they must bring no report in either mode.
  const row rows[] = {
      {"null-write", {}, 3, "written\r\n", "Null pointer assignment\r\n"},
      {"null-write", {"MORVANE_NULL_CHECK=0"}, 3, "written\r\n", "Null pointer assignment\r\n"},
      {"null-write",
       {"MORVANE_NULL_CHECK=1"},
       126,
       "",
       "hazards: fault: null pointer assignment at 0000:0010\n"},
      {"high-write", {}, 3, "written\r\n", ""},
      {"high-write", {"MORVANE_NULL_CHECK=1"}, 3, "written\r\n", ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.what) + (r.environment.empty() ? "" : " " + r.environment[0]));
    process_result p =
        run_process(built_program("hazards"), {.args = {r.what}, .environment = r.environment});
    EXPECT_EQ(p.status, r.status);
    EXPECT_EQ(p.out, r.out);
    EXPECT_EQ(p.err, r.err);
  }
  // An empty value counts as set and is refused, whereas leaving the variable out acts like 0 in
  // the table above.
  for (std::string bad :
       {"MORVANE_NULL_CHECK=yes", "MORVANE_NULL_CHECK=", "MORVANE_NULL_CHECK=2"}) {
    process_result p =
        run_process(built_program("hazards"), {.args = {"null-write"}, .environment = {bad}});
    EXPECT_EQ(p.status, 125) << bad;
    EXPECT_EQ(p.out, "") << bad;
    EXPECT_TRUE(p.err.starts_with("hazards: MORVANE_NULL_CHECK must be 0 or 1")) << p.err;
  }
}

// A program that overwrote a memory control block: malloc and fopen give null (errno as
// it was), and the end reports the broken chain, its exit status unchanged; with
// MORVANE_HEAP_CHECK=1 the first call that meets it is a fault naming the damaged block.
TEST(Loader, ReportsABrokenMemoryArena) {
  process_result p = run_process(built_program("hazards"), {.args = {"arena-write"}});
  EXPECT_EQ(p.status, 3);
  EXPECT_EQ(p.out, "malloc null, fopen null, errno 0\r\n");
  EXPECT_EQ(p.err, "Memory allocation error\r\n");

  p = run_process(built_program("hazards"),
                  {.args = {"arena-write"}, .environment = {"MORVANE_HEAP_CHECK=1"}});
  EXPECT_EQ(p.status, 126);
  EXPECT_EQ(p.out, "");
  EXPECT_TRUE(p.err.starts_with("hazards: fault: memory control block damaged at ")) << p.err;
  EXPECT_TRUE(p.err.ends_with(":0000\n")) << p.err;
  EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;

  p = run_process(built_program("hazards"),
                  {.args = {"arena-write"}, .environment = {"MORVANE_HEAP_CHECK=on"}});
  EXPECT_EQ(p.status, 125);
  EXPECT_TRUE(p.err.starts_with("hazards: MORVANE_HEAP_CHECK must be 0 or 1")) << p.err;
}

// Each message says what the rule is and names what was refused.
TEST(Loader, MessagesStateTheRuleAndNameWhatWasRefused) {
  struct row {
    const char *name;
    process_options options;
    int status;
    std::string err;  // all of it, or the trace line that must be in it
  };
  const std::string part_of_name = "ab";
  // Two bytes at a time reach 64 exactly after 32 rounds; the substr below matters only if the
  // part's length did not divide 64.
  std::string shown;  // the first 64 bytes of the 200 that the program passes
  while (shown.size() < 64) shown += part_of_name;
  std::vector<row> rows = {
      {"a version DOS never had",
       {.environment = {"MORVANE_DOS_VERSION=0.00"}},
       125,
       "showenv: MORVANE_DOS_VERSION must be a major version of 1 to 99, a dot and a two-digit "
       "minor, such as 6.22 or 3.30 (got \"0.00\")\n"},
      {"the host's root as drive C:",
       {.directory = "/"},
       125,
       "showenv: drive C: refusing directory '/' (given as '.'): the host's root directory never "
       "serves as drive C:\n"},
      {"a traced name of 128 bytes or more",
       {.args = {"open", part_of_name}, .environment = {"MORVANE_TRACE=1"}},
       0,
       "21h 3Dh open   AL=00 \"" + shown.substr(0, 64) + "\"... -> AX=0003 CF=1\n"},
  };
  for (const row &r : rows) {
    process_result p = run_process(built_program("showenv"), r.options);
    EXPECT_EQ(p.status, r.status) << r.name;
    // Status 0 marks the traced run, whose standard error may hold other trace lines, so its line
    // is searched for; a refusal's message must match to the last byte.
    if (r.status == 0) {
      EXPECT_NE(p.err.find(r.err), std::string::npos) << r.name << ": " << p.err;
    } else {
      EXPECT_EQ(p.err, r.err) << r.name;
    }
  }
}

}  // namespace
}  // namespace morvane::test
