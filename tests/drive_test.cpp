#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <filesystem>
#include <gtest/gtest.h>

#include <morvane/platform/drive.h>
#include "tests/support/directory_snapshot.h"
#include "tests/support/directory_watch.h"
#include "tests/support/harness.h"

namespace morvane::test {
namespace {

namespace fs = std::filesystem;
using platform::drive_open_result;
using platform::host_drive;
using platform::u16;
using platform::u8;

// The snapshot after a rename of `from` to `to` (relative paths): every key at or below
// `from` moves.
directory_snapshot renamed(const directory_snapshot &s, const std::string &from,
                           const std::string &to) {
  directory_snapshot out;
  for (const auto &[path, what] : s) {
    bool below = path == from || path.starts_with(from + "/");
    out[below ? to + path.substr(from.size()) : path] = what;
  }
  return out;
}

std::string read_all(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()))) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// A fresh temporary directory per test (the harness's, no program runs): the drive's
// root `c/` and a sibling `outside/` that no DOS name may reach.
class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "sub");
    fs::create_directories(outside_);
    put("file.txt", "inside");
    put("sub/inner.txt", "inner");
    put("other.txt", "other");
    put("ro.txt", "read only", 0444);
    put("README.TXT", "readme");
    put("dup.txt", "lower");
    put("DUP.TXT", "upper");
    put("Two.txt", "two a");
    put("TWO.txt", "two b");
    fs::create_directories(root_ / "Amb");
    fs::create_directories(root_ / "AMB");
    scratch_.write_file("outside/secret.txt", "secret");
    fs::create_symlink(outside_ / "secret.txt", root_ / "link_out");
    fs::create_symlink("file.txt", root_ / "link_in");
    fs::create_symlink("sub", root_ / "link_dir");
    fs::create_symlink(outside_, root_ / "link_dir_out");
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0666), 0);
    have_device_ = ::mknod((root_ / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    drive_.emplace(root_.string());
  }

  void put(const std::string &name, const std::string &content, unsigned mode = 0644) {
    scratch_.write_file("c/" + name, content, mode);
  }

  // Opens a name for access 0, 1 and 2: each gives `error` and no descriptor, and the
  // device the name denotes.
  void expect_opens_no_file(const std::string &name, u16 error, std::string_view device = {}) {
    for (u8 access : {0, 1, 2}) {
      drive_open_result got = drive_->open(name, access);
      EXPECT_EQ(got.error, error) << "access " << int{access};
      EXPECT_EQ(got.fd, -1);
      EXPECT_EQ(got.device, device);
      if (got.fd >= 0) ::close(got.fd);
    }
  }

  // One rename and the drive afterwards: on success the entry moved, else nothing changed.
  struct rename_row {
    std::string from, to;
    u16 error;
    std::string moved_from, moved_to;  // the entries on success
  };
  void expect_rename(const rename_row &r) {
    SCOPED_TRACE("rename \"" + r.from + "\" to \"" + r.to + "\"");
    directory_snapshot before = take_snapshot(base_);
    directory_snapshot want =
        r.error == 0 ? renamed(before, "c/" + r.moved_from, "c/" + r.moved_to) : before;
    EXPECT_EQ(drive_->rename(r.from, r.to), r.error);
    EXPECT_EQ(take_snapshot(base_), want);
  }

  harness scratch_;
  const fs::path base_ = scratch_.root(), root_ = base_ / "c", outside_ = base_ / "outside";
  bool have_device_ = false;
  std::optional<host_drive> drive_;  // closed before the directory goes
};

TEST_F(DriveTest, HostileNamesNeverReachOutsideTheRootNorChangeIt) {
  std::string secret = (outside_ / "secret.txt").string();
  std::string secret_backslashed = secret;
  std::replace(secret_backslashed.begin(), secret_backslashed.end(), '/', '\\');
  struct row {
    std::string name;
    u16 open, remove;
    std::optional<u16> rename_from;  // empty: a legitimate source
    u16 rename_to;
  };
  const row rows[] = {
      {"..\\outside\\secret.txt", 3, 3, 3, 3},
      {"..\\..\\x", 3, 3, 3, 3},
      {"C:\\..\\outside\\secret.txt", 3, 3, 3, 3},
      {"C:\\..\\x", 3, 3, 3, 3},
      {"sub\\..\\..\\outside\\secret.txt", 3, 3, 3, 3},
      {"sub/../../outside/secret.txt", 3, 3, 3, 3},
      {secret, 3, 2, 2, 2},  // looked for under the root, where its directories are missing
      {secret_backslashed, 3, 2, 2, 2},
      {"link_out", 3, 3, 3, 5},  // as a target it is an existing entry
      {"link_in", 3, 3, 3, 5},
      {"link_dir\\inner.txt", 3, 3, 3, 3},
      {"link_dir_out\\secret.txt", 3, 3, 3, 3},
      {"fifo", 5, 5, 5, 5},
      {"null", 5, 5, 5, 5},
      {std::string(200, 'a'), 3, 3, 3, 3},
      {"D:\\file.txt", 3, 3, 3, 3},
      {"*.txt", 2, 2, 2, 3},  // found nowhere, and no new name holds a wildcard
      {"file.tx?", 2, 2, 2, 3},
      {"", 2, 2, 2, 2},
      {"sub", 5, 2, std::nullopt, 5},
  };
  const directory_snapshot before = take_snapshot(base_);
  directory_watch outside(outside_);
  for (const row &r : rows) {
    if (r.name == "null" && !have_device_) continue;
    SCOPED_TRACE("name \"" + r.name + "\"");
    expect_opens_no_file(r.name, r.open);
    EXPECT_EQ(drive_->remove(r.name), r.remove);
    if (r.rename_from) {
      EXPECT_EQ(drive_->rename(r.name, "fresh.txt"), *r.rename_from);
    }
    EXPECT_EQ(drive_->rename("file.txt", r.name), r.rename_to);
    EXPECT_TRUE(outside.quiet()) << "something under outside/ was opened or changed";
    EXPECT_EQ(take_snapshot(base_), before);
    outside.quiet();  // the snapshot itself read outside/
  }
  if (!have_device_) GTEST_SKIP() << "cannot create a device node here; its row was skipped";
}

TEST_F(DriveTest, OpenFindsRegularFilesAndChangesNothing) {
  struct row {
    std::string name;
    u8 access;
    u16 error;
    std::string content;  // read back when the file opened for reading
  };
  const row rows[] = {
      {"file.txt", 0, 0, "inside"},
      {"file.txt", 1, 0, ""},
      {"file.txt", 2, 0, "inside"},
      {"file.txt", 3, 5, ""},
      {"ro.txt", 0, 0, "read only"},  // the bits decide, even for root
      {"ro.txt", 1, 5, ""},
      {"ro.txt", 2, 5, ""},
      {"readme.txt", 0, 0, "readme"},
      {"dup.txt", 0, 0, "lower"},  // an exact match wins over a case variant
      {"DUP.TXT", 0, 0, "upper"},
      {"Dup.txt", 0, 5, ""},  // two case variants, neither exact
      {"two.txt", 2, 5, ""},
      {"amb\\x.txt", 0, 5, ""},
      {"missing.txt", 0, 2, ""},
      {"nosuch\\file.txt", 0, 3, ""},
      {"file.txt\\x", 0, 3, ""},
      {"SUB\\INNER.TXT", 0, 0, "inner"},
      {"sub/inner.txt", 0, 0, "inner"},
      {"/sub/inner.txt", 0, 0, "inner"},
      {"C:\\sub\\inner.txt", 0, 0, "inner"},
      {"c:sub\\inner.txt", 0, 0, "inner"},
      {".\\sub\\..\\file.txt", 0, 0, "inside"},
      {"sub\\\\inner.txt", 0, 3, ""},
      {std::string("file.txt\0..\\x", 13), 0, 0, "inside"},  // a window cut at its NUL
      {std::string(127, 'a'), 0, 2, ""},                     // the longest name DOS reads
      {std::string(128, 'a'), 0, 3, ""},                     // no NUL within its 128 bytes
      {"sub\\", 0, 2, ""},
      {"\\", 0, 2, ""},
      {"C:", 0, 2, ""},
      {"sub\\.", 0, 5, ""},
      {"sub\\..", 0, 5, ""},
  };
  constexpr int host_access[] = {O_RDONLY, O_WRONLY, O_RDWR};
  const directory_snapshot before = take_snapshot(base_);
  for (const row &r : rows) {
    SCOPED_TRACE("open \"" + r.name + "\" access " + std::to_string(r.access));
    drive_open_result got = drive_->open(r.name, r.access);
    EXPECT_EQ(got.error, r.error);
    if (got.error != 0) {
      EXPECT_EQ(got.fd, -1);
      continue;
    }
    ASSERT_GE(got.fd, 0);
    int flags = ::fcntl(got.fd, F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, host_access[r.access]);
    EXPECT_EQ(flags & (O_NONBLOCK | O_APPEND), 0);
    EXPECT_EQ(::fcntl(got.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(::lseek(got.fd, 0, SEEK_CUR), 0);
    if (r.access != 1) {
      EXPECT_EQ(read_all(got.fd), r.content);
    }
    ::close(got.fd);
  }
  EXPECT_EQ(take_snapshot(base_), before);  // nothing created or truncated
}

// DOS reads each component as an 8.3 name: a name of at most 8 characters and an
// extension of at most 3, longer parts cut and trailing blanks dropped. A host name that
// is no 8.3 name is found by the form it is cut to, when no other entry gives that form.
TEST_F(DriveTest, NamesAreReadAsDosReadsThem) {
  put("names/EXIST.TXT", "exist");
  put("names/NOEXT", "noext");
  put("names/LONGFILE.TEX", "longfile");
  put("names/Report.markdown", "report");
  put("names/Archive2024.txt", "2024");
  put("names/Archive2023.txt", "2023");
  put("names/.hidden", "hidden");
  put("names/LongDirectory/inner.txt", "deep");
  struct row {
    std::string name;
    u16 error;
    std::string content;
  };
  const row rows[] = {
      {"names\\EXIST.TXT ", 0, "exist"},  // trailing blanks are dropped
      {"names\\EXIST .TXT", 0, "exist"},
      {"names\\NOEXT.", 0, "noext"},  // a dot with nothing after it: no extension
      {"names\\LONGFILENAME.TEXT", 0, "longfile"},
      {"names\\LONGFILE.TEXT", 0, "longfile"},
      {"names\\longfile.tex", 0, "longfile"},
      {"names\\EXIST.TXT.", 2, ""},  // a second dot matches nothing
      {"names\\ EXIST.TXT", 2, ""},  // nor does a leading blank
      {"names\\REPORT.MAR", 0, "report"},
      {"names\\report.markdown", 0, "report"},
      {"names\\ARCHIVE2.TXT", 5, ""},  // two host names give that form
      {"names\\archive2024.txt", 5, ""},
      {"names\\Archive2024.txt", 0, "2024"},  // the name exactly as the host has it
      {"names\\.hidden", 2, ""},              // names that begin with a dot have no form
      {"names\\hidden", 2, ""},
      {"names\\.HID", 2, ""},
      {"LONGDIRECTORY\\names\\x", 3, ""},
      {"names\\LONGDIRECTORY\\INNER.TXT", 0, "deep"},
      {"names\\LONGDIRE.CTORY\\INNER.TXT", 3, ""},
      {" names\\EXIST.TXT", 3, ""},
      {"names\\EXIST.TXT.\\x", 3, ""},
      {"names\\..\\names\\.\\EXIST.TXT", 0, "exist"},  // `.` and `..` as they are
      {"names\\...", 3, ""},  // any other run of dots and blanks is no name
      {"names\\. .", 3, ""},
      {"names\\.. ", 3, ""},
      {"names\\ ", 3, ""},
      {"...\\names\\EXIST.TXT", 3, ""},
      {"names\\. \\EXIST.TXT", 3, ""},
  };
  const directory_snapshot before = take_snapshot(base_);
  for (const row &r : rows) {
    SCOPED_TRACE("open \"" + r.name + "\"");
    drive_open_result got = drive_->open(r.name, 0);
    EXPECT_EQ(got.error, r.error);
    if (got.fd < 0) continue;
    EXPECT_EQ(read_all(got.fd), r.content);
    ::close(got.fd);
  }
  EXPECT_EQ(take_snapshot(base_), before);
}

// Bytes that no DOS name may hold are refused as path not found wherever they stand, also
// where a host file has that name; wildcards and `+` find nothing, and no new name holds
// one. Nothing on the drive changes.
TEST_F(DriveTest, NamesWithBytesDosForbidsAreRefused) {
  put("a|b.txt", "bar");
  put("a,b.txt", "comma");
  put("a+b.txt", "plus");
  put("a\001b.txt", "control");
  struct row {
    std::string name;
    u16 open;  // and remove, and rename from it
    u16 rename_to;
  };
  const std::string forbidden("\x01\x09\x1F\x7F\",;<=>[]|", 13);
  std::vector<row> rows;
  for (char c : forbidden) {
    rows.push_back({std::string("a") + c + "b.txt", 3, 3});
    rows.push_back({std::string("sub") + c + "\\inner.txt", 3, 3});
    rows.push_back({std::string("sub\\inner.tx") + c, 3, 3});
  }
  for (char c : std::string("*?+")) {
    rows.push_back({std::string("a") + c + "b.txt", 2, 3});
    rows.push_back({std::string("sub") + c + "\\inner.txt", 2, 3});
  }
  rows.push_back({"a:b.txt", 3, 3});
  const directory_snapshot before = take_snapshot(base_);
  for (const row &r : rows) {
    SCOPED_TRACE("name \"" + r.name + "\"");
    expect_opens_no_file(r.name, r.open);
    EXPECT_EQ(drive_->remove(r.name), r.open);
    EXPECT_EQ(drive_->rename(r.name, "fresh.txt"), r.open);
    EXPECT_EQ(drive_->rename("file.txt", r.name), r.rename_to);
    EXPECT_EQ(drive_->rename("missing.txt", r.name), 3) << "either name";
  }
  for (char c : forbidden) {
    EXPECT_EQ(drive_->rename(std::string("a") + c + "b.txt", ""), 3) << "either name";
  }
  EXPECT_EQ(take_snapshot(base_), before);
}

// The names DOS keeps for its devices, in any case, with any extension and in any
// directory that exists, are devices: host entries of those names are never opened,
// deleted or renamed, and no file takes one.
TEST_F(DriveTest, DeviceNamesAreNeverEntriesOfTheDrive) {
  put("con", "a host file named con");
  put("NUL.TXT", "nul.txt");
  put("aux", "aux");
  put("sub/prn", "prn");
  put("com2.dat", "com2");
  put("Clock$", "clock");
  put("lpt1/x.txt", "in a directory named lpt1");
  struct row {
    std::string name;
    std::string device;  // empty: not a device, and the open fails with `error`
    u16 error = 0;
  };
  const row rows[] = {
      {"NUL", "NUL"},       {"nul", "NUL"},
      {"NUL.TXT", "NUL"},   {"nul.anything", "NUL"},
      {"NUL   .X ", "NUL"}, {"C:\\NUL", "NUL"},
      {"sub\\nul", "NUL"},  {"sub\\..\\Con", "CON"},
      {"con", "CON"},       {"CON.TXT", "CON"},
      {"aux", "AUX"},       {"sub\\prn", "PRN"},
      {"Prn.Out", "PRN"},   {"LPT1", "LPT1"},
      {"lpt2.prn", "LPT2"}, {"LPT3", "LPT3"},
      {"com1", "COM1"},     {"com2.dat", "COM2"},
      {"COM3", "COM3"},     {"COM4", "COM4"},
      {"clock$", "CLOCK$"}, {"nodir\\NUL", "", 3},
      {"NUL:", "", 3},      {"lpt1\\x.txt", "", 3},  // a device is no directory
      {"NULS", "", 2},      {"CONSOLE", "", 2},
      {"COM5", "", 2},      {"LPT4", "", 2},
      {"NUL.TXT.", "", 2},
  };
  const directory_snapshot before = take_snapshot(base_);
  for (const row &r : rows) {
    SCOPED_TRACE("name \"" + r.name + "\"");
    expect_opens_no_file(r.name, r.error, r.device);
    EXPECT_EQ(drive_->open(r.name, 3).error, 5);
    if (r.device.empty()) continue;
    EXPECT_EQ(drive_->remove(r.name), 2);
    EXPECT_EQ(drive_->rename(r.name, "fresh.txt"), 2);
    EXPECT_EQ(drive_->rename("file.txt", r.name), 2);
    EXPECT_EQ(drive_->rename("sub", r.name), 2);
  }
  EXPECT_EQ(take_snapshot(base_), before);
}

TEST_F(DriveTest, RenameCutsTheNewNameAndRemoveReadsNamesAsOpenDoes) {
  put("names/LONGFILE.TEX", "longfile");
  put("names/Archive2024.txt", "2024");
  put("names/Archive2023.txt", "2023");
  const rename_row rows[] = {
      {"file.txt", "names\\NEWFILENAME.TEXT", 0, "file.txt", "names/NEWFILEN.TEX"},
      {"names\\newfilen.tex ", "names\\Short.Tx ", 0, "names/NEWFILEN.TEX", "names/Short.Tx"},
      {"other.txt", "names\\LONGFILE.TEXTUAL", 5, "", ""},  // that form exists
      {"other.txt", "names\\ARCHIVE2.TXT", 5, "", ""},
      {"other.txt", "names\\X.TXT.", 5, "", ""},  // a name DOS cannot make
      {"other.txt", "names\\ X.TXT", 5, "", ""},
      {"other.txt", "names\\...", 3, "", ""},
      {"other.txt", "...\\x.txt", 3, "", ""},
      {"names\\LONGFILENAME.TEXT", "names\\kept.txt", 0, "names/LONGFILE.TEX", "names/kept.txt"},
      {"names\\ARCHIVE2.TXT", "x.txt", 5, "", ""},
  };
  for (const rename_row &r : rows) expect_rename(r);
  directory_snapshot want = take_snapshot(base_);
  EXPECT_EQ(drive_->remove("names\\ARCHIVE2.TXT"), 5);
  EXPECT_EQ(drive_->remove("names\\Kept.Txt."), 2);
  EXPECT_EQ(drive_->remove("names\\..."), 3);
  EXPECT_EQ(take_snapshot(base_), want);
  ASSERT_EQ(want.erase("c/names/kept.txt"), 1u);
  EXPECT_EQ(drive_->remove("names\\KEPT.TXTS "), 0);
  EXPECT_EQ(take_snapshot(base_), want);
}

TEST_F(DriveTest, RemoveDeletesOnlyRegularWritableFiles) {
  struct row {
    std::string name;
    u16 error;
    std::string gone;  // the entry deleted on success
  };
  const row rows[] = {
      {"file.txt", 0, "file.txt"},
      {"readme.txt", 0, "README.TXT"},
      {"\\sub/INNER.txt", 0, "sub/inner.txt"},
      {"missing.txt", 2, ""},
      {"nosuch\\x.txt", 2, ""},  // a missing directory is file not found here
      {"sub", 2, ""},
      {"Two.TXT", 5, ""},
      {"ro.txt", 5, ""},
      {"sub\\..\\..\\other.txt", 3, ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE("remove \"" + r.name + "\"");
    directory_snapshot want = take_snapshot(base_);
    if (r.error == 0) {
      ASSERT_EQ(want.erase("c/" + r.gone), 1u);
    }
    EXPECT_EQ(drive_->remove(r.name), r.error);
    EXPECT_EQ(take_snapshot(base_), want);
  }
}

TEST_F(DriveTest, RenameMovesWithinTheDriveAndNeverReplaces) {
  const rename_row rows[] = {
      {"FILE.TXT", "sub\\Moved.TXT", 0, "file.txt", "sub/Moved.TXT"},  // case as given
      {"sub\\moved.txt", "\\back.txt", 0, "sub/Moved.TXT", "back.txt"},
      {"ro.txt", "ro2.txt", 0, "ro.txt", "ro2.txt"},
      {"sub", "Folder", 0, "sub", "Folder"},
      {"Folder", "folder\\deeper", 5, "", ""},  // into itself
      {"missing.txt", "x.txt", 2, "", ""},
      {"nosuch\\a.txt", "x.txt", 2, "", ""},
      {"back.txt", "other.txt", 5, "", ""},  // an existing file keeps its content
      {"back.txt", "OTHER.TXT", 5, "", ""},
      {"back.txt", "BACK.TXT", 5, "", ""},  // the same name
      {"back.txt", "Folder", 5, "", ""},
      {"back.txt", "two.txt", 5, "", ""},
      {"back.txt", "nosuch\\x.txt", 2, "", ""},
      {"back.txt", "x*.txt", 3, "", ""},
      {"b?ck.txt", "x.txt", 2, "", ""},
      {"back.txt", "..\\x.txt", 3, "", ""},
      {"back.txt", "link_dir\\x.txt", 3, "", ""},
      {"back.txt", "D:x.txt", 3, "", ""},
  };
  for (const rename_row &r : rows) expect_rename(r);
}

TEST_F(DriveTest, AnOpenFileCanBeRenamedAndDeleted) {
  drive_open_result f = drive_->open("file.txt", 2);
  ASSERT_EQ(f.error, 0);
  EXPECT_EQ(drive_->rename("file.txt", "sub\\kept.txt"), 0);
  EXPECT_EQ(drive_->remove("sub\\kept.txt"), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "sub" / "kept.txt")));
  EXPECT_EQ(read_all(f.fd), "inside");
  ::close(f.fd);
}

TEST_F(DriveTest, RootMustBeAnOpenableDirectoryOtherThanTheHostRoot) {
  for (std::string bad : {std::string(), (base_ / "none").string(), (root_ / "file.txt").string(),
                          std::string("/")}) {
    SCOPED_TRACE("root \"" + bad + "\"");
    EXPECT_THROW(host_drive{bad}, std::runtime_error);
  }
  host_drive moved(std::move(*drive_));
  EXPECT_EQ(drive_->open("file.txt", 0).error, 5);  // a moved-from drive refuses everything
  drive_open_result f = moved.open("file.txt", 0);
  ASSERT_EQ(f.error, 0);
  ::close(f.fd);
}

}  // namespace
}  // namespace morvane::test
