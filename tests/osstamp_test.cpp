// The osstamp tool run as a process: the bytes it writes, its messages and exit codes,
// and the one DOS call it makes.
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "tests/support/directory_snapshot.h"
#include "tests/support/harness.h"
#include "tests/support/host_process.h"

namespace morvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// tool starts. An existing file is truncated, which lets a test reset the same name for the next
// row.
void write_file(const fs::path &p, const std::string &bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// INT 21h function 30h is DOS's get-version call. The first newline must be the last byte, so a
// second line fails. An empty string would pass that half, as npos equals size() - 1 when the size
// is 0; starts_with is what rejects it.
bool is_one_version_trace_line(const std::string &err) {
  return err.starts_with("21h 30h") && err.find('\n') == err.size() - 1;
}

// Ten different bytes, so that a stamp at a wrong offset or a shifted tail shows in the
// comparison.
const std::string ten_bytes = "0123456789";

// Declared ahead because the fixture's expect_failure takes it by reference; the full type stands
// next to the tests that use it.
struct failure;

// Gives each test a work directory of its own inside the harness's temporary root, since
// googletest builds a new fixture object per test. The tool runs there, so relative names in the
// arguments refer to it, and snapshots of it taken before and after a run show any change.
class OsstampTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(work_); }

  // Runs the tool in `cwd` (the work directory by default) with exactly `env`, plus the
  // sanitizers' options.
  process_result run(const std::vector<std::string> &args, std::vector<std::string> env,
                     fs::path cwd = {}) {
    // A variable that is not set is left out rather than passed on empty. The "="s makes the sum a
    // std::string; two plain character pointers could not be added.
    for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char *v = std::getenv(keep)) env.push_back(keep + "="s + v);
    }
    return run_process(built_program("osstamp"),
                       {.args = args,
                        .environment = std::move(env),
                        .directory = (cwd.empty() ? work_ : cwd).string()});
  }

  void expect_failure(const failure &f);

  harness scratch_;  // only for its temporary directory
  // Must stay below scratch_: members are initialised in the order of declaration, and this one
  // reads scratch_.root().
  const fs::path work_ = fs::path(scratch_.root()) / "work";
};

TEST_F(OsstampTest, WritesMajorAndMinorAtOffsetsThreeAndFourAndNothingElse) {
  struct row {
    std::string version;  // MORVANE_DOS_VERSION, unset when empty
    bool trace;
    std::vector<std::string> extra_args;
    char major, minor;
  };
  // The stamp holds binary numbers, so minor 22 is 0x16 and 30 is 0x1E. The third row's extra
  // arguments must be ignored, and other.bin with them left as it was.
  const row rows[] = {
      {"6.22", false, {}, 0x06, 0x16},
      {"3.30", true, {}, 0x03, 0x1E},
      {"5.00", true, {"other.bin", "more"}, 0x05, 0x00},
      {"", false, {}, 0x06, 0x16},  // the default version
  };
  for (const row &r : rows) {
    SCOPED_TRACE("version \"" + r.version + "\"");
    // Both files are written anew for each row, since the previous run has stamped data.bin.
    write_file(work_ / "data.bin", ten_bytes);
    write_file(work_ / "other.bin", ten_bytes);
    std::vector<std::string> env;
    if (!r.version.empty()) env.push_back("MORVANE_DOS_VERSION=" + r.version);
    if (r.trace) env.push_back("MORVANE_TRACE=1");
    std::vector<std::string> args{"data.bin"};
    args.insert(args.end(), r.extra_args.begin(), r.extra_args.end());
    auto expected = take_snapshot(work_);

    process_result got = run(args, env);

    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "");
    if (r.trace) {
      EXPECT_TRUE(is_one_version_trace_line(got.err)) << got.err;
    } else {
      EXPECT_EQ(got.err, "");
    }
    // For 6.22 the result is "012", the bytes 06h and 16h, then "56789": two bytes replaced, the
    // length still ten.
    std::string stamped = ten_bytes;
    stamped[3] = r.major;
    stamped[4] = r.minor;
    // A snapshot entry ends with the file's bytes but may hold more before them, so the contents
    // are located from the end. Comparing the whole snapshot then also covers the other files.
    expected["data.bin"].replace(expected["data.bin"].size() - ten_bytes.size(), ten_bytes.size(),
                                 stamped);
    EXPECT_EQ(take_snapshot(work_), expected);
  }
}

TEST_F(OsstampTest, AFileShorterThanFiveBytesIsFilledWithZerosAndExtended) {
  struct row {
    std::string before, after;
  };
  // The s suffix keeps the embedded NULs; a plain literal would end at the first one. "ABCD" loses
  // its D to the major version and grows by one byte for the minor, while the shorter files get
  // zeros up to offset 3.
  const row rows[] = {
      {"", "\0\0\0\x06\x16"s}, {"A", "A\0\0\x06\x16"s},  {"AB", "AB\0\x06\x16"s},
      {"ABC", "ABC\x06\x16"s}, {"ABCD", "ABC\x06\x16"s},
  };
  for (const row &r : rows) {
    SCOPED_TRACE("file \"" + r.before + "\"");
    write_file(work_ / "short.bin", r.before);
    process_result got = run({"short.bin"}, {"MORVANE_DOS_VERSION=6.22"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(scratch_.read_file("work/short.bin"), r.after);
  }
}

// A run that fails: the message on standard output, exit code 1, nothing changed.
struct failure {
  std::string what;
  // May be empty, when the case needs nothing in the work directory.
  std::function<void(const fs::path &)> setup;
  std::vector<std::string> args;
  std::string out;
  bool opens;  // the file opened, so the version was asked for
};

// The order matters: the directory is emptied of the previous case's files, then setup fills it,
// and only then is the snapshot taken, so that setup's own files count as the state to keep.
// Tracing is on to show how far the tool got: a version line if the file opened, nothing if it did
// not.
void OsstampTest::expect_failure(const failure &f) {
  SCOPED_TRACE(f.what);
  fs::remove_all(work_);
  fs::create_directory(work_);
  if (f.setup) f.setup(work_);
  auto before = take_snapshot(work_);

  process_result got = run(f.args, {"MORVANE_TRACE=1"});

  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, f.out);
  if (f.opens) {
    EXPECT_TRUE(is_one_version_trace_line(got.err)) << got.err;
  } else {
    EXPECT_EQ(got.err, "");
  }
  EXPECT_EQ(take_snapshot(work_), before);
}

TEST_F(OsstampTest, FailuresPrintOneMessageOnStandardOutputAndChangeNothing) {
  // On Linux /dev/full opens normally but refuses written data for lack of space, and a pipe opens
  // for reading and writing without a partner but cannot seek. Both therefore fail after the
  // version call, with the same message.
  const failure rows[] = {
      {"no argument", {}, {}, "usage: osstamp <filename>\n", false},
      {"missing file", {}, {"missing.bin"}, "unable to open file missing.bin\n", false},
      {"directory",
       [](const fs::path &d) { fs::create_directory(d / "sub"); },
       {"sub"},
       "unable to open file sub\n",
       false},
      {"write fails", {}, {"/dev/full"}, "unable to write file /dev/full\n", true},
      {"seek fails",
       [](const fs::path &d) { ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0); },
       {"pipe"},
       "unable to write file pipe\n",
       true},
  };
  for (const failure &f : rows) expect_failure(f);
}

// Also as root, for whom the host's fopen "rb+" of such a file succeeds.
TEST_F(OsstampTest, AReadOnlyFileIsNotOpened) {
  expect_failure({"read-only file",
                  [](const fs::path &d) {
                    // The contents go in first, while the file is still writable; the permissions
                    // then leave only reading.
                    write_file(d / "ro.bin", ten_bytes);
                    fs::permissions(d / "ro.bin", fs::perms::owner_read | fs::perms::group_read |
                                                      fs::perms::others_read);
                  },
                  {"ro.bin"},
                  "unable to open file ro.bin\n",
                  false});
}

TEST_F(OsstampTest, ARefusedSettingStopsTheToolBeforeAnythingElse) {
  struct row {
    std::string setting;
    std::vector<std::string> args;
  };
  // The row without arguments expects the refusal, not the usage message with exit code 1, so
  // settings are checked before arguments. In the last row MORVANE_TRACE occurs twice, and the
  // valid second entry must not hide the bad first one.
  const row rows[] = {
      {"MORVANE_DOS_VERSION=6.2", {"data.bin"}},
      {"MORVANE_DOS_VERSION=abc", {"data.bin"}},
      {"MORVANE_DOS_VERSION=abc", {}},
      {"MORVANE_TRACE=yes", {"data.bin"}},
  };
  write_file(work_ / "data.bin", ten_bytes);
  auto before = take_snapshot(work_);
  for (const row &r : rows) {
    SCOPED_TRACE(r.setting + " with " + std::to_string(r.args.size()) + " argument(s)");
    process_result got = run(r.args, {r.setting, "MORVANE_TRACE=1"});
    EXPECT_EQ(got.status, 125);
    EXPECT_EQ(got.out, "");
    // The part before '=' is the variable's name, which the message must mention. The absence of
    // "21h" then shows that no DOS call was traced.
    EXPECT_NE(got.err.find(r.setting.substr(0, r.setting.find('='))), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find("21h"), std::string::npos) << got.err;
    EXPECT_EQ(take_snapshot(work_), before);
  }
}

TEST_F(OsstampTest, TheHostRootAsWorkingDirectoryIsRefusedAfterTheOpen) {
  // Drive C: is the working directory, and the kernel never takes the host's root.
  write_file(work_ / "data.bin", ten_bytes);
  auto before = take_snapshot(work_);
  // The path is absolute because the run starts in "/", where a relative name would not find the
  // file. The file itself is usable, so status 125 comes from the directory alone, and no version
  // call is traced.
  process_result got = run({(work_ / "data.bin").string()}, {"MORVANE_TRACE=1"}, "/");
  EXPECT_EQ(got.status, 125);
  EXPECT_EQ(got.out, "");
  EXPECT_TRUE(got.err.starts_with("osstamp: ")) << got.err;
  EXPECT_EQ(got.err.find("21h"), std::string::npos) << got.err;
  EXPECT_EQ(take_snapshot(work_), before);
}

}  // namespace
}  // namespace morvane::test
