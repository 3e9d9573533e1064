// The demonstration program: its executable run as a host process, and the program
// itself run through the harness with the DOS call record.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <morvane/platform/dos.h>
#include "tests/support/harness.h"
#include "tests/support/host_process.h"

namespace morvane::test {
namespace {

// CX is 000E, 14 bytes: 12 for the text and 2 for the line end. In the raw string the backslashes
// are real characters, as the trace spells out control characters.
const std::string one_write =
    R"(21h 40h write  BX=0001 CX=000E -> AX=000E CF=0 "hello, world\r\n")";

// A last line without a newline counts as well, since the end of the text then serves as its end.
std::vector<std::string> lines_starting(const std::string &text, std::string_view prefix) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.starts_with(prefix)) found.push_back(line);
    at = end + 1;
  }
  return found;
}

TEST(Hello, ExecutableWritesOneLineInOneDosWriteWithAndWithoutArguments) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, std::vector<std::string>{"one", "two three"}}) {
    SCOPED_TRACE(args.size());
    process_options o;
    o.args = args;
    // The trace lines arrive on the standard error output, apart from the program's own text.
    o.environment = {"MORVANE_TRACE=1"};
    process_result p = run_process(built_program("hello"), o);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "hello, world\r\n");
    // Comparing the whole list also fails when a second write appears.
    EXPECT_EQ(lines_starting(p.err, "21h 40h"), std::vector<std::string>{one_write}) << p.err;
  }
}

// Standard output a pipe whose reader is gone: the write fails with DOS's write fault and
// hello still ends with its own status, not killed by the host's SIGPIPE.
TEST(Hello, AWriteToAClosedPipeIsAWriteFaultNotTheEndOfTheProcess) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  std::string path = built_program("hello");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_ends[1], 1);
    ::execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Hello, ProgramMakesOneWriteOfFourteenBytesToHandleOne) {
  const platform::program_descriptor *hello = platform::program_catalog::find("hello");
  // The assertion stops the test before the null pointer would be dereferenced below.
  ASSERT_NE(hello, nullptr);
  // A DOS command tail starts with the blank after the program name.
  for (std::string tail : {"", " any arguments"}) {
    harness h;
    run_options o;
    o.tail = tail;
    auto result = h.run(*hello, o);
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(result.out, "hello, world\r\n");
    auto writes = result.calls_of(0x40);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(platform::dos::trace_line(writes[0]), one_write);
  }
}

}  // namespace
}  // namespace morvane::test
