// The osstamp tool run as a process: the bytes it writes, its messages and exit codes,
// and the one DOS call it makes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace morvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

struct outcome {
  int exit_code = -1;  // -1 when the process did not exit normally
  std::string out, err;
};

std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path &p, const std::string &bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Every entry of a directory: its type and mode, and the content of a regular file.
std::map<std::string, std::string> snapshot(const fs::path &dir) {
  std::map<std::string, std::string> s;
  for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
    fs::file_status st = e.symlink_status();
    std::string &d = s[e.path().filename().string()];
    d = std::to_string(static_cast<int>(st.type())) + " " +
        std::to_string(static_cast<int>(st.permissions())) + " ";
    if (fs::is_regular_file(st)) d += read_file(e.path());
  }
  return s;
}

bool is_one_version_trace_line(const std::string &err) {
  return err.starts_with("21h 30h") && err.find('\n') == err.size() - 1;
}

const std::string ten_bytes = "0123456789";

struct failure;

class OsstampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "osstamp-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the tool in `cwd` (the work directory by default) with exactly `env`, plus the
  // sanitizers' options, and its standard output and error captured beside it.
  outcome run(const std::vector<std::string> &args, std::vector<std::string> env,
              fs::path cwd = {}) {
    for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char *v = std::getenv(keep)) env.push_back(keep + "="s + v);
    }
    std::vector<std::string> words{std::string(MORVANE_BIN_DIR) + "/osstamp"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    for (std::string &w : words) argv.push_back(w.data());
    for (std::string &e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    const fs::path out_path = root_ / "stdout", err_path = root_ / "stderr";
    const std::string dir = (cwd.empty() ? work_ : cwd).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    outcome result;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
      return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
  }

  void expect_failure(const failure &f);

  fs::path root_, work_;
};

TEST_F(OsstampTest, WritesMajorAndMinorAtOffsetsThreeAndFourAndNothingElse) {
  struct row {
    std::string version;  // MORVANE_DOS_VERSION, unset when empty
    bool trace;
    std::vector<std::string> extra_args;
    char major, minor;
  };
  const row rows[] = {
      {"6.22", false, {}, 0x06, 0x16},
      {"3.30", true, {}, 0x03, 0x1E},
      {"5.00", true, {"other.bin", "more"}, 0x05, 0x00},
      {"", false, {}, 0x06, 0x16},  // the default version
  };
  for (const row &r : rows) {
    SCOPED_TRACE("version \"" + r.version + "\"");
    write_file(work_ / "data.bin", ten_bytes);
    write_file(work_ / "other.bin", ten_bytes);
    std::vector<std::string> env;
    if (!r.version.empty()) env.push_back("MORVANE_DOS_VERSION=" + r.version);
    if (r.trace) env.push_back("MORVANE_TRACE=1");
    std::vector<std::string> args{"data.bin"};
    args.insert(args.end(), r.extra_args.begin(), r.extra_args.end());
    auto expected = snapshot(work_);

    outcome got = run(args, env);

    EXPECT_EQ(got.exit_code, 0);
    EXPECT_EQ(got.out, "");
    if (r.trace) {
      EXPECT_TRUE(is_one_version_trace_line(got.err)) << got.err;
    } else {
      EXPECT_EQ(got.err, "");
    }
    std::string stamped = ten_bytes;
    stamped[3] = r.major;
    stamped[4] = r.minor;
    expected["data.bin"].replace(expected["data.bin"].size() - ten_bytes.size(), ten_bytes.size(),
                                 stamped);
    EXPECT_EQ(snapshot(work_), expected);
  }
}

TEST_F(OsstampTest, AFileShorterThanFiveBytesIsFilledWithZerosAndExtended) {
  struct row {
    std::string before, after;
  };
  const row rows[] = {
      {"", "\0\0\0\x06\x16"s}, {"A", "A\0\0\x06\x16"s},  {"AB", "AB\0\x06\x16"s},
      {"ABC", "ABC\x06\x16"s}, {"ABCD", "ABC\x06\x16"s},
  };
  for (const row &r : rows) {
    SCOPED_TRACE("file \"" + r.before + "\"");
    write_file(work_ / "short.bin", r.before);
    outcome got = run({"short.bin"}, {"MORVANE_DOS_VERSION=6.22"});
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(read_file(work_ / "short.bin"), r.after);
  }
}

// A run that fails: the message on standard output, exit code 1, nothing changed.
struct failure {
  std::string what;
  std::function<void(const fs::path &)> setup;
  std::vector<std::string> args;
  std::string out;
  bool opens;  // the file opened, so the version was asked for
};

void OsstampTest::expect_failure(const failure &f) {
  SCOPED_TRACE(f.what);
  fs::remove_all(work_);
  fs::create_directory(work_);
  if (f.setup) f.setup(work_);
  auto before = snapshot(work_);

  outcome got = run(f.args, {"MORVANE_TRACE=1"});

  EXPECT_EQ(got.exit_code, 1);
  EXPECT_EQ(got.out, f.out);
  if (f.opens) {
    EXPECT_TRUE(is_one_version_trace_line(got.err)) << got.err;
  } else {
    EXPECT_EQ(got.err, "");
  }
  EXPECT_EQ(snapshot(work_), before);
}

TEST_F(OsstampTest, FailuresPrintOneMessageOnStandardOutputAndChangeNothing) {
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

TEST_F(OsstampTest, AReadOnlyFileIsNotOpened) {
  if (::geteuid() == 0) GTEST_SKIP() << "as root, fopen \"rb+\" of a mode-0444 file succeeds";
  expect_failure({"read-only file",
                  [](const fs::path &d) {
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
  const row rows[] = {
      {"MORVANE_DOS_VERSION=6.2", {"data.bin"}},
      {"MORVANE_DOS_VERSION=abc", {"data.bin"}},
      {"MORVANE_DOS_VERSION=abc", {}},
      {"MORVANE_TRACE=yes", {"data.bin"}},
  };
  write_file(work_ / "data.bin", ten_bytes);
  auto before = snapshot(work_);
  for (const row &r : rows) {
    SCOPED_TRACE(r.setting + " with " + std::to_string(r.args.size()) + " argument(s)");
    outcome got = run(r.args, {r.setting, "MORVANE_TRACE=1"});
    EXPECT_EQ(got.exit_code, 125);
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find(r.setting.substr(0, r.setting.find('='))), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find("21h"), std::string::npos) << got.err;
    EXPECT_EQ(snapshot(work_), before);
  }
}

TEST_F(OsstampTest, TheHostRootAsWorkingDirectoryIsRefusedAfterTheOpen) {
  // Drive C: is the working directory, and the kernel never takes the host's root.
  write_file(work_ / "data.bin", ten_bytes);
  auto before = snapshot(work_);
  outcome got = run({(work_ / "data.bin").string()}, {"MORVANE_TRACE=1"}, "/");
  EXPECT_EQ(got.exit_code, 125);
  EXPECT_EQ(got.out, "");
  EXPECT_TRUE(got.err.starts_with("osstamp: ")) << got.err;
  EXPECT_EQ(got.err.find("21h"), std::string::npos) << got.err;
  EXPECT_EQ(snapshot(work_), before);
}

}  // namespace
}  // namespace morvane::test
