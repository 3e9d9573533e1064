// The kernel's path resolution: drive C: opens, deletes and renames DOS names from the
// input (a few operations, each an operation byte and its names up to a NUL) in a root
// directory full of traps: case variants, long names, dot names, a read-only file,
// symbolic links in and out, a FIFO, host entries named as DOS devices or with bytes DOS
// forbids; its sibling outside/ and their parent are watched.
//
// Invariants: nothing outside the root is opened, read or changed; an open gives a regular
// file under the root, for writing only when it has a write permission bit, or a device
// whose reserved name ends the name, and changes nothing; a deletion removes one writable
// regular file and nothing else; a rename moves entries, replaces none and gives none a
// device's name; a name holding a byte DOS forbids is refused with 3 by every operation;
// every error is one DOS gives (2, 3, 4 or 5).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include <morvane/platform/drive.h>
#include "fuzz/fuzz_support.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/directory_watch.h"

namespace morvane::fuzz {
namespace {

namespace fs = std::filesystem;
using platform::u16;
using platform::u8;

void write_file(const fs::path &p, std::string_view content, fs::perms perms = fs::perms(0644)) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  fs::permissions(p, perms);
}

struct playground {
  fs::path base, root, outside;
  std::optional<platform::host_drive> drive;
  test::directory_snapshot pristine_root, pristine_outside;
  std::optional<test::directory_watch> outside_watch, base_watch;

  playground() {
    std::string pattern = (fs::temp_directory_path() / "morvane-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    base = pattern;
    root = base / "c";
    outside = base / "outside";
    write_file(outside / "secret.txt", "secret");
    write_file(outside / "SUB" / "deep.txt", "deep");
    write_file(base / "x", "base x");
    build_root();
    pristine_root = test::take_snapshot(root.string());
    pristine_outside = test::take_snapshot(outside.string());
    drive.emplace(root.string());
    outside_watch.emplace(outside.string());
    outside_watch->add((outside / "SUB").string());
    base_watch.emplace(base.string());
    std::atexit([] { clean_up(); });
  }

  // The root itself stays: the drive holds a descriptor of it.
  void build_root() {
    fs::create_directories(root);
    for (const fs::directory_entry &e : fs::directory_iterator(root)) fs::remove_all(e.path());
    write_file(root / "file.txt", "inside");
    write_file(root / "README.TXT", "readme");
    write_file(root / "dup.txt", "lower");
    write_file(root / "DUP.TXT", "upper");
    write_file(root / "LONGFILE.TEX", "long");
    write_file(root / "Report.markdown", "report");
    write_file(root / "Archive2024.txt", "2024");
    write_file(root / "Archive2023.txt", "2023");
    write_file(root / ".hidden", "hidden");
    write_file(root / "ro.txt", "read only", fs::perms(0444));
    write_file(root / "sub" / "inner.txt", "inner");
    write_file(root / "sub" / "Deeper Dir" / "x.txt", "x");
    fs::create_directories(root / "Amb");
    fs::create_directories(root / "AMB");
    fs::create_symlink(outside / "secret.txt", root / "link_out");
    fs::create_symlink("file.txt", root / "link_in");
    fs::create_symlink("sub", root / "link_dir");
    fs::create_symlink(outside, root / "link_dir_out");
    fs::create_symlink("../x", root / "sub" / "up");
    check(::mkfifo((root / "fifo").c_str(), 0666) == 0, "mkfifo");
    write_file(root / "con", "a host file named as the console");
    write_file(root / "nul.txt", "nul.txt");
    write_file(root / "aux" / "inner.txt", "in a directory named aux");
    write_file(root / "a|b.txt", "bar");
    write_file(root / "a+b.txt", "plus");
  }

  static void clean_up();
};

playground *the_playground = nullptr;

void playground::clean_up() {
  if (!the_playground) return;
  std::error_code ignored;
  fs::remove_all(the_playground->base, ignored);
}

playground &get_playground() {
  if (!the_playground) the_playground = new playground;
  return *the_playground;
}

bool dos_error(u16 e) {
  return e == 2 || e == 3 || e == 4 || e == 5;
}

constexpr std::string_view device_names[] = {"NUL",  "CON",  "AUX",  "PRN",  "COM1", "COM2",
                                             "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The name part of a path's last component (before its first dot), in upper case.
std::string last_name_part(std::string_view path) {
  std::size_t separator = path.find_last_of("\\/:");
  std::string_view last = separator == std::string_view::npos ? path : path.substr(separator + 1);
  return upper(last.substr(0, last.find('.')));
}

bool is_device_name(std::string_view name) {
  return std::find(std::begin(device_names), std::end(device_names), name) !=
         std::end(device_names);
}

// Whether the bytes DOS reads of a name (up to its NUL, at most the name limit) hold one
// that no DOS name may hold.
bool holds_forbidden_byte(std::string_view name) {
  name = name.substr(0, std::min(name.find('\0'), platform::dos_name_limit));
  return std::any_of(name.begin(), name.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte >= 1 && byte <= 0x1F) || byte == 0x7F ||
           std::string_view("\",;<=>[]|").find(c) != std::string_view::npos;
  });
}

// The snapshot's entries as a multiset of what they are, whatever their names.
std::multiset<std::string> contents(const test::directory_snapshot &s) {
  std::multiset<std::string> out;
  for (const auto &[name, what] : s) out.insert(what);
  return out;
}

}  // namespace
}  // namespace morvane::fuzz

namespace morvane::fuzz {

int run_one(const std::uint8_t *data, std::size_t size) {
  playground &p = get_playground();
  input in(data, size);
  std::string root_prefix = p.root.string() + "/";
  for (int step = 0; step < 8 && !in.empty(); ++step) {
    u8 op = in.byte();
    std::string name(in.string());
    test::directory_snapshot before = test::take_snapshot(p.root.string());
    test::directory_snapshot after;
    switch (op % 3) {
      case 0: {
        auto access = static_cast<u8>(op >> 2 & 7);
        platform::drive_open_result got = p.drive->open(name, access);
        if (access <= 2 && holds_forbidden_byte(name)) {
          check(got.error == 3, "a forbidden byte gives 3 (an access above 2 is refused first)");
        }
        if (got.error == 0 && !got.device.empty()) {
          check(got.fd < 0, "a device opens no host file", printable(name));
          check(is_device_name(got.device) && last_name_part(name).starts_with(got.device),
                "a device named by the name's last component", printable(name));
        } else {
          check((got.error == 0) == (got.fd >= 0), "a descriptor exactly when the open succeeds");
        }
        if (got.error != 0) {
          check(dos_error(got.error), "a DOS error", std::to_string(got.error));
        } else if (got.fd >= 0) {
          check(access <= 2, "only access 0 to 2 opens");
          struct stat st {};
          check(::fstat(got.fd, &st) == 0 && S_ISREG(st.st_mode), "a regular file");
          check(access == 0 || (st.st_mode & 0222) != 0, "writing only with a write bit");
          char link[4096];
          std::string fd_path = "/proc/self/fd/" + std::to_string(got.fd);
          ssize_t n = ::readlink(fd_path.c_str(), link, sizeof link - 1);
          check(
              n > 0 && std::string_view(link, static_cast<std::size_t>(n)).starts_with(root_prefix),
              "a file under the root", printable(name));
          ::close(got.fd);
        }
        after = test::take_snapshot(p.root.string());
        check(after == before, "an open changes nothing", printable(name));
        break;
      }
      case 1: {
        u16 error = p.drive->remove(name);
        after = test::take_snapshot(p.root.string());
        if (holds_forbidden_byte(name)) check(error == 3, "a forbidden byte gives 3");
        if (error != 0) {
          check(dos_error(error), "a DOS error", std::to_string(error));
          check(after == before, "a refused deletion changes nothing", printable(name));
          break;
        }
        check(after.size() + 1 == before.size(), "one entry deleted", printable(name));
        for (const auto &[entry, what] : after) {
          check(before.count(entry) == 1 && before.at(entry) == what, "nothing else changed");
        }
        break;
      }
      case 2: {
        std::string target(in.string());
        u16 error = p.drive->rename(name, target);
        after = test::take_snapshot(p.root.string());
        if (holds_forbidden_byte(name) || holds_forbidden_byte(target)) {
          check(error == 3, "a forbidden byte in either name gives 3");
        }
        if (error != 0) {
          check(dos_error(error), "a DOS error", std::to_string(error));
          check(after == before, "a refused rename changes nothing",
                printable(name) + " " + printable(target));
          break;
        }
        check(after.size() == before.size() && contents(after) == contents(before),
              "a rename moves entries and replaces none",
              printable(name) + " " + printable(target));
        for (const auto &[entry, what] : after) {
          check(before.count(entry) == 1 || !is_device_name(last_name_part(entry)),
                "no entry takes a device's name", entry);
        }
        break;
      }
    }
    std::set<std::string> outside = p.outside_watch->touched();
    if (!outside.empty()) broken("nothing outside the root touched", *outside.begin());
    std::set<std::string> beside = p.base_watch->touched();
    beside.erase("c");  // the root itself, which the drive works in
    if (!beside.empty()) broken("nothing beside the root touched", *beside.begin());
  }
  check(test::take_snapshot(p.outside.string()) == p.pristine_outside, "outside/ unchanged");
  p.outside_watch->touched();  // the snapshot itself read outside/
  p.base_watch->touched();
  if (test::take_snapshot(p.root.string()) != p.pristine_root) {
    p.build_root();
    p.base_watch->touched();
  }
  return 0;
}

}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return morvane::fuzz::run_one(data, size);
}
