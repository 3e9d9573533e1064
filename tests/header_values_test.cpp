// Host and framework headers first, ours after them: then the target's values hold.
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <morvane/errno.h>
#include <morvane/stdarg.h>
#include <morvane/stddef.h>
#include <morvane/signal.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include "tests/support/host_process.h"

namespace morvane::test {
namespace {

// These checks run at compile time, so a host macro that is still in force stops the build and not
// just one test.
static_assert(EOF == -1);
static_assert(BUFSIZ == 6144);
static_assert(_IOFBF == 1 && _IOLBF == 2 && _IONBF == 3);
static_assert(SEEK_SET == 0 && SEEK_CUR == 1 && SEEK_END == 2);
static_assert(FOPEN_MAX == 40 && FILENAME_MAX == 128 && L_tmpnam == 13 && TMP_MAX == 25);
static_assert(RAND_MAX == 32767 && EXIT_SUCCESS == 0 && EXIT_FAILURE == 1 && MB_CUR_MAX == 1);
// Inside the namespace the plain name has to mean the target's 16-bit type. A size of 2 rules out
// the host's size_t.
static_assert(sizeof(size_t) == 2 && std::is_unsigned_v<size_t>);
static_assert(sizeof(ptrdiff_t) == 2 && std::is_signed_v<ptrdiff_t>);
// The language leaves the sign of plain char to the compiler, so a host where it is unsigned is
// refused here.
static_assert(sizeof(t_int) == 2 && sizeof(t_unsigned) == 2 && std::is_signed_v<char>);
static_assert(sizeof(wchar) == 1);
static_assert(platform::target_size_v<fpos_t> == 4 && std::is_same_v<fpos_t, t_long>);
// The host's errno macro would yield an int, so this type shows that the name now leads to the
// target's variable.
static_assert(std::is_same_v<decltype(errno), platform::ref<t_int>>);
static_assert(std::is_same_v<decltype(stdin), far_ptr<FILE>> &&
              std::is_same_v<decltype(stdout), far_ptr<FILE>> &&
              std::is_same_v<decltype(stderr), far_ptr<FILE>>);
static_assert(SIGABRT == 1 && SIGINT == 2 && SIGILL == 4 && SIGFPE == 8 && SIGSEGV == 11 &&
              SIGTERM == 15);
static_assert(std::is_same_v<decltype(SIG_DFL), signal_handler> &&
              std::is_same_v<decltype(SIG_IGN), signal_handler> &&
              std::is_same_v<decltype(SIG_ERR), signal_handler>);
static_assert(std::is_same_v<signal_handler, far_fn<void(t_int)>>);
static_assert(sizeof(sig_atomic_t) == 2);
// va_arg is ours: it takes a target va_list and gives the named type.
static_assert(std::is_same_v<decltype(va_arg(std::declval<va_list &>(), t_long)), t_long>);
// NULL stays the host's, and far pointers accept it.
static_assert(far_ptr<char>(NULL).is_null());

// The lint of the build refuses a host header read after one of ours, and one of our
// headers that takes a host header other than through the prelude.
TEST(HeaderValues, IncludeOrderLintRefusesLateHostHeaders) {
  struct row {
    const char *file;
    const char *text;
    bool accepted;
  };
  // The refused rows cover a host header after ours, spaces after the hash sign, a host header
  // named in quotes, and one taken directly by our own header. The empty helper.h gives
  // late_spaced.cpp a header of ours to include first.
  const row rows[] = {
      {"tests/good_test.cpp", "#include <vector>\n#include <morvane/stdio.h>\n", true},
      {"tests/late_test.cpp", "#include <morvane/stdio.h>\n#include <vector>\n", false},
      {"stdio/helper.h", "", true},
      {"stdio/late_spaced.cpp", "#include \"stdio/helper.h\"\n#  include <map>\n", false},
      {"tests/quoted_test.cpp", "#include <morvane/stdio.h>\n#include \"gtest/gtest.h\"\n", false},
      {"include/morvane/direct.h", "#include <cstdio>\n", false},
      {"include/morvane/prelude.h", "#include <morvane/platform/host_headers.h>\n", true},
  };
  // The script is found from the path of this source file: up from tests to the root, then down
  // into scripts.
  const std::filesystem::path script =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "scripts/check-include-order";
  // The process number keeps test processes that run at the same time out of each other's tree,
  // and the removal that follows clears what an earlier process with the same number left.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("morvane-lint-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  for (const row &r : rows) {
    std::filesystem::create_directories((root / r.file).parent_path());
    std::ofstream(root / r.file) << r.text;
  }
  process_options options;
  options.args = {root.string()};
  options.environment = {std::string("PATH=") + std::getenv("PATH")};
  process_result result = run_process(script.string(), options);
  std::filesystem::remove_all(root);
  // One run checks the whole tree, so the status is 1 as soon as one row is refused; which rows
  // those are shows only in the output.
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  for (const row &r : rows) {
    // A refused file is named in the output followed by a colon. Not finding it must agree with
    // accepted, so both a missed and a wrong complaint fail.
    EXPECT_EQ(result.out.find(std::string(r.file) + ":") == std::string::npos, r.accepted)
        << r.file << "\n"
        << result.out;
  }
}

}  // namespace
}  // namespace morvane::test
