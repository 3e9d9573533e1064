// C programs built by morvane-cc (tests/c/), run as a user runs them: each case gives
// the command line and standard input, and the exact output and exit status that a
// 16-bit large-model DOS compiler's program gives; and C that must not translate, with
// the message at its line.
#include <gtest/gtest.h>

#include <regex>

#include <morvane/signal.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include "tests/support/host_process.h"

namespace morvane::test {
namespace {

// One run of a built program. Standard output and the status are compared exactly, but err is
// searched for, so a pattern that must cover the whole message carries its own ^ and $. A row that
// stops after err runs with an empty environment, so a setting such as MORVANE_NULL_CHECK reaches
// a program just where its row lists it.
struct c_case {
  const char *program;
  std::vector<std::string> args;
  std::string input;
  std::string out;  // with DOS line ends
  int status;
  std::string err;  // a regular expression standard error must match; empty: nothing
  std::vector<std::string> environment{};  // the whole environment
};

// Lets the table write plain \n: "a\nb" becomes "a\r\nb". Text that already holds \r\n would get a
// second CR, so out must be written without them. The err patterns do not pass through here and
// spell their \r themselves.
std::string dos_lines(std::string text) {
  std::string r;
  for (char c : text) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

// A program may have several rows, whose arguments switch on its optional parts. The rows that end
// in a fault expect status 126 and still list the output printed before the fault, which must not
// be lost.
const c_case c_cases[] = {
    {"c_conversions",
     {},
     "",
     "compare 0 1\ntypes 4 4 2\nuchar 300 300\nwrap 0 1 2446 32767\ndivide -3 -1 -3 -1\n"
     "shift 0 -1 -32768 -4\nlong shift 591751040 19088743 -4\nchar 1 -1\n"
     "float 1000000 1000000 0\nto int -2 -25536 3\nlong mix 40000 4294967295\n",
     0,
     ""},
    {"c_layout",
     {},
     "",
     "scalars 1 2 2 4 4 8 8\npointers 4 4 4 4\nunit 3 2\nmixed 22 1 3 7 10 18\n"
     "split 6 closed 4 union 2 enum 2 6\narrays 24 44\nbits D BC A\nword A12D\nsigns -1 -1 7\n",
     0,
     ""},
    {"c_pointers", {}, "", "1234:0002 2000:0002 12340002\n3 1 1\n16 1\n1\n", 0, ""},
    {"c_recursion", {}, "", "20\n", 0, ""},
    {"c_recursion",
     {"deep"},
     "",
     "20\n",
     126,
     "^c_recursion: fault: stack overflow at [0-9A-F]{4}:[0-9A-F]{4} in depth "
     "\\(c/recursion.c:4\\)\n$"},
    // The same program with a smaller declared stack runs out sooner.
    {"c_small_stack", {"deep"}, "", "20\n", 126, "^c_small_stack: fault: stack overflow at "},
    {"c_divide", {}, "", "-2147483648 0\n", 0, ""},
    {"c_divide",
     {"q"},
     "",
     "-2147483648 0\n",
     126,
     "^c_divide: fault: divide overflow at [0-9A-F]{4}:0000 in main \\(c/divide.c:11\\)\n$"},
    {"c_divide", {"r"}, "", "-2147483648 0\n", 126, "divide overflow at .* \\(c/divide.c:12\\)"},
    {"c_divide", {"m"}, "", "-2147483648 0\n", 126, "divide overflow at .* \\(c/divide.c:13\\)"},
    {"c_divide", {"o"}, "", "-2147483648 0\n", 126, "divide overflow at .* \\(c/divide.c:14\\)"},
    {"c_divide", {"l"}, "", "-2147483648 0\n", 126, "divide overflow at .* \\(c/divide.c:15\\)"},
    {"c_varargs",
     {},
     "",
     "through a pointer 5:five 9\n60 11\nmixed 123456 25 text\n[42-x-y-70000]\nreported 7\n11\n",
     0,
     ""},
    {"c_kandr", {}, "", "5 6\nk 45\n42\n", 0, ""},
    {"c_statics",
     {},
     "",
     "0 3 0 0\nhi bb text xt abcd\n2 100000 25\nDA\ntwice(4) = 8\nsquare(5) = 25\n3 1\n100 "
     "101\n9\n",
     0,
     ""},
    {"c_functions",
     {},
     "",
     "5 6 2\n1 3 3 5 7 9 | 4\napple fig kiwi pear\n1\nsignal 2\n1\ngoodbye\n",
     0,
     ""},
    // A long (DX:AX, two 4-byte arguments) function called through an int pointer.
    {"c_functions",
     {"wrong"},
     "",
     "5 6 2\n1 3 3 5 7 9 | 4\napple fig kiwi pear\n1\nsignal 2\n1\n",
     126,
     "^c_functions: fault: call with the wrong signature at [0-9A-F]{4}:[0-9A-F]{4} in main "
     "\\(c/functions.c:51\\)\n$"},
    {"c_units", {}, "", "60 110 1\n8 3\n", 0, ""},
    {"c_structs", {}, "", "1 10 6 11\n6 12 box\n4\n4 3\n7 8\n", 0, ""},
    {"c_statements",
     {},
     "",
     "23 12 20\nduff's device vowel end other\n15 15\n2 4\n321\n99\ninto 6\n",
     0,
     ""},
    {"c_stdin_errno", {}, "one\ntwo\nthree", "1 2\n13 2\n", 0, ""},
    {"c_stdin_errno", {}, "", "1 2\n0 0\n", 0, ""},
    {"c_assertion", {}, "", "checked\n", 0, ""},
    {"c_assertion",
     {"x"},
     "",
     "checked\n",
     1,
     "^Assertion failed: argc == 1, file c/assertion.c, line 9\r\n$"},
    {"c_no_assert", {}, "", "not checked\n", 0, ""},
    {"c_main_void", {}, "", "", 7, ""},
    {"c_main_argv", {"a", "b"}, "", "3 b\n", 3, ""},
    {"c_main_argv", {}, "", "1 C:\\C_MAIN_ARGV.EXE\n", 1, ""},
    {"c_main_pointer", {"x", "y"}, "", "x;y;\n", 0, ""},
    {"c_main_old", {"x"}, "", "old 2\n", 0, ""},
    {"c_main_nothing", {}, "", "void main\n", 0, ""},
    {"c_memory", {}, "", "34 12 1234\n44 33 22 11 11223344\n5522\n", 0, ""},
    {"c_memory",
     {"vectors"},
     "",
     "34 12 1234\n44 33 22 11 11223344\n5522\n1 2\n",
     0,
     "^Null pointer assignment\r\n$"},
    {"c_memory",
     {"vectors"},
     "",
     "34 12 1234\n44 33 22 11 11223344\n5522\n",
     126,
     "^c_memory: fault: null pointer assignment at 0000:03F0 in main \\(c/memory.c:25\\)\n$",
     {"MORVANE_NULL_CHECK=1"}},
    // Two programs of one line, each with its executable, one running the other.
    {"c_caller", {}, "", "caller\ncallee 3 caller\ncallee ended with 4\n", 0, ""},
    {"c_callee", {"x"}, "", "callee 2 x\n", 4, ""},
};

TEST(CPrograms, GiveTheOutputAndStatusOfTheTarget) {
  for (const c_case &c : c_cases) {
    std::string args;
    for (const std::string &a : c.args) args += " " + a;
    // Several rows share a program name, so the trace adds the arguments to tell which row failed.
    // The checks below are EXPECT, so one bad row does not hide the rest.
    SCOPED_TRACE(std::string(c.program) + args);
    process_options o;
    o.args = c.args;
    o.input = c.input;
    o.environment = c.environment;
    process_result p = run_process(built_program(c.program), o);
    EXPECT_EQ(p.out, dos_lines(c.out));
    EXPECT_EQ(p.status, c.status);
    // An empty regular expression would match whatever was written, so a row without a pattern is
    // compared with the empty string instead.
    if (c.err.empty()) {
      EXPECT_EQ(p.err, "");
    } else {
      EXPECT_TRUE(std::regex_search(p.err, std::regex(c.err))) << p.err;
    }
  }
}

// The C headers' constants are the C++ headers' own.
TEST(CPrograms, HeaderConstantsAreTheLibrarys) {
  char expected[512];
  // The conversions must stay in the order in which the c_headers program prints its constants.
  // The line ends are written as \r\n because this text is not passed through dos_lines, and the
  // whole must stay below 512 bytes or snprintf cuts it short.
  std::snprintf(expected, sizeof expected,
                "%d %d %d %d %d\r\n%d %d %d\r\n%d %d %d %d\r\n%d %d %d %d %d %d\r\n%d %d %d %d\r\n"
                "8 -32768 65535 -2147483648 4294967295\r\n6 15 53\r\n1\r\n",
                BUFSIZ, EOF, SEEK_SET, SEEK_CUR, SEEK_END, _IOFBF, _IOLBF, _IONBF, FOPEN_MAX,
                FILENAME_MAX, L_tmpnam, TMP_MAX, SIGABRT, SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGTERM,
                RAND_MAX, EXIT_SUCCESS, EXIT_FAILURE, MB_CUR_MAX);
  process_result p = run_process(built_program("c_headers"), {});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.out, expected);
}

// The message includes the file name, the position and the text of the error, so an error reported
// at another token fails the test too.
struct refused_case {
  const char *file;
  std::string message;  // a regular expression
};

TEST(CPrograms, WhatIsNotC90OnTheTargetIsRefusedAtItsLine) {
  const refused_case cases[] = {
      {"long_long.c", "long_long.c:3:5: error: 'long long' is not a type of this target"},
      {"missing_header.c", "missing_header.c:2:10: fatal error: 'math.h' file not found"},
      {"undeclared.c", "undeclared.c:4:16: error: use of undeclared identifier 'undeclared_name'"},
      {"huge_pointer.c", "huge_pointer.c:3:10: error: 'huge' pointers are not supported"},
      {"wide.c", "wide.c:1:11: error: wide string literals are not supported"},
  };
  for (const refused_case &c : cases) {
    SCOPED_TRACE(c.file);
    process_options o;
    o.args = {"--emit-cpp", std::string(MORVANE_C_TEST_ERRORS) + "/" + c.file};
    // With --emit-cpp a successful translation goes to standard output, as the options test below
    // shows. A refused file must therefore leave it empty, not half written.
    process_result p = run_process(built_program("morvane-cc"), o);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.out, "");
    EXPECT_TRUE(std::regex_search(p.err, std::regex(c.message))) << p.err;
    // Each file has one fault, reported once, at its place.
    int errors = 0;
    // Counts the occurrences of "error: ". "fatal error: " contains the same text, so the missing
    // header counts as one as well.
    for (std::size_t at = p.err.find("error: "); at != std::string::npos;
         at = p.err.find("error: ", at + 1))
      ++errors;
    EXPECT_EQ(errors, 1) << p.err;
  }
}

// Runs the translator with no standard input or environment set by the test, and returns its
// status, output and error text for the caller to check.
process_result run_morvane_cc(std::vector<std::string> args) {
  process_options o;
  o.args = std::move(args);
  return run_process(built_program("morvane-cc"), o);
}

TEST(CPrograms, IncludeDirectoriesAndMacrosAreGivenAsToACompiler) {
  std::string dir = MORVANE_C_TEST_ERRORS;
  // The macro options act in the order given: -UREMOVED takes back the -DREMOVED before it, and
  // without that the #error for REMOVED in options.c would fire. The directory follows -I as a
  // separate argument here and is joined to it in the next run, so both spellings are tried.
  process_result given = run_morvane_cc({"--emit-cpp", "-I", dir + "/include", "-DGREETING=2",
                                         "-DREMOVED", "-UREMOVED", dir + "/options.c"});
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_NE(given.out.find("morvane_c_program_options"), std::string::npos);
  // Leaves out only the definition of GREETING and keeps the include directory, so the error must
  // come from the #error line and not from a header that was not found.
  process_result missing =
      run_morvane_cc({"--emit-cpp", "-I" + dir + "/include", dir + "/options.c"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(
      std::regex_search(missing.err, std::regex("options.c:4:2: error: GREETING is not defined")))
      << missing.err;
}

TEST(CPrograms, TheCommandLineAnswersHelpAndNoFiles) {
  process_result help = run_morvane_cc({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match nowhere but at the start, so this and the checks below compare
  // the beginning of the text.
  EXPECT_EQ(help.out.rfind("usage: morvane-cc ", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--program NAME"), std::string::npos) << help.out;
  process_result none = run_morvane_cc({"-o", "x"});
  // Mistakes on the command line give status 2, while C that is refused gives 1, so a caller can
  // tell them apart.
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err.rfind("morvane-cc: no C files given\nusage: ", 0), 0u) << none.err;
  process_result unknown = run_morvane_cc({"--frobnicate", "a.c"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err.rfind("morvane-cc: unknown option '--frobnicate'\n", 0), 0u) << unknown.err;
}

// The 50000 bytes are below 65536 and would fit alone; they are refused because the library's
// static data share the segment. The run asks for an executable with -o, since the size is checked
// when the program is built.
TEST(CPrograms, StaticDataThatDoesNotFitTheDataSegmentStopsTheBuild) {
  std::string out = ::testing::TempDir() + "/too_big";
  process_result p = run_morvane_cc({"-o", out, std::string(MORVANE_C_TEST_ERRORS) + "/too_big.c"});
  EXPECT_EQ(p.status, 1);
  EXPECT_NE(
      p.err.find("the program's static data (50000 bytes) does not fit the 64 KB data segment"),
      std::string::npos)
      << p.err;
}

}  // namespace
}  // namespace morvane::test
