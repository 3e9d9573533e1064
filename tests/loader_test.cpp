#include <gtest/gtest.h>

#include "tests/support/host_process.h"

namespace morvane::test {
namespace {

TEST(Loader, RefusesBeforeTheProgramStarts) {
  struct row {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> environment;
  };
  std::vector<row> rows = {
      {"command line over 126 characters", {std::string(126, 'x')}, {}},
      {"bad version", {}, {"MORVANE_DOS_VERSION=6.2"}},
      {"version not a number", {}, {"MORVANE_DOS_VERSION=six"}},
      {"bad trace setting", {}, {"MORVANE_TRACE=yes"}},
  };
  for (const row &r : rows) {
    process_result p =
        run_process(built_program("hello"), {.args = r.args, .environment = r.environment});
    EXPECT_EQ(p.status, 125) << r.name;
    EXPECT_EQ(p.out, "") << r.name;
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << r.name << ": " << p.err;
  }
}

TEST(Loader, TakesTheLongestCommandLineDosAllows) {
  process_result p = run_process(built_program("hello"), {.args = {std::string(125, 'x')}});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, "hello, world\r\n");
}

TEST(Loader, RunsWithStandardInputClosed) {
  process_result p = run_process(built_program("hello"), {.close_stdin = true});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, "hello, world\r\n");
}

}  // namespace
}  // namespace morvane::test
