// Drive C:: DOS names resolved inside a host directory, one component at a time.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <stdexcept>

#include <morvane/platform/drive.h>

namespace morvane::platform {
namespace {

// A host descriptor, closed when it goes out of scope.
class unique_fd {
 public:
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(unique_fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  unique_fd &operator=(unique_fd &&) = delete;
  ~unique_fd() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

struct dir_closer {
  void operator()(DIR *d) const { ::closedir(d); }
};

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

char fold_case(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return fold_case(x) == fold_case(y);
         });
}

// The DOS error for a host error. `missing` is the error for ENOENT, which depends on
// whether the name that vanished was a directory component or the final one. Anything
// unexpected is refused as access denied.
u16 dos_error(int host_errno, u16 missing) {
  switch (host_errno) {
    case ENOENT:
      return missing;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return dos_path_not_found;
    case EMFILE:
    case ENFILE:
      return dos_too_many_open;
    default:
      return dos_access_denied;
  }
}

// An entry of a host directory found for a DOS name component.
struct entry {
  u16 error = 0;        // a host failure, or access denied for several case variants
  bool exists = false;  // false with error 0: no entry matches
  std::string name;     // the entry's own name on the host
  struct stat st {};    // the entry itself, a symbolic link not followed
};

// Looks `component` up in directory `dir`: the entry of that exact name, else the single
// entry equal to it ignoring ASCII case.
entry find_entry(int dir, std::string_view component) {
  entry e;
  std::string exact(component);
  if (::fstatat(dir, exact.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) == 0) {
    e.exists = true;
    e.name = std::move(exact);
    return e;
  }
  if (errno != ENOENT) {
    e.error = dos_error(errno, dos_access_denied);
    return e;
  }
  // The O_PATH descriptor cannot be listed: open the directory itself for reading.
  int list_fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) {
    e.error = dos_error(errno, dos_access_denied);
    return e;
  }
  std::unique_ptr<DIR, dir_closer> listing(::fdopendir(list_fd));
  if (!listing) {
    e.error = dos_error(errno, dos_access_denied);
    ::close(list_fd);
    return e;
  }
  int matches = 0;
  for (;;) {
    errno = 0;
    const dirent *d = ::readdir(listing.get());
    if (d == nullptr) {
      if (errno != 0) {
        e.error = dos_error(errno, dos_access_denied);
        return e;
      }
      break;
    }
    std::string_view name = d->d_name;
    if (name == "." || name == ".." || !same_ignoring_case(name, component)) continue;
    if (++matches == 1) e.name = name;
  }
  if (matches == 0) return e;
  if (matches > 1) {
    e.error = dos_access_denied;
    return e;
  }
  if (::fstatat(dir, e.name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) e.error = dos_error(errno, dos_access_denied);
    return e;  // gone since the listing: missing
  }
  e.exists = true;
  return e;
}

// What the last component of a DOS name denotes.
enum class final_kind {
  entry,      // a name to look up in the directory
  directory,  // `.` or `..`: the directory itself
  none,       // nothing: the name ends with a separator
};

// A DOS name walked down to the directory that holds its final component. The
// directories below the root stay open, innermost last, so that `..` returns to the one
// the walk came through rather than to whatever the host's `..` is now.
struct location {
  u16 error = 0;
  int root = -1;
  std::vector<unique_fd> opened;
  final_kind kind = final_kind::none;
  std::string_view final_name;

  int directory() const { return opened.empty() ? root : opened.back().get(); }
};

// Enters the subdirectory named `component` of the innermost directory of `loc`.
u16 enter(location &loc, std::string_view component, u16 missing_directory) {
  entry e = find_entry(loc.directory(), component);
  if (e.error != 0) return e.error;
  if (!e.exists) return missing_directory;
  if (S_ISLNK(e.st.st_mode)) return dos_path_not_found;
  if (!S_ISDIR(e.st.st_mode)) return missing_directory;
  unique_fd fd(
      ::openat(loc.directory(), e.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return dos_error(errno, missing_directory);
  // Checked again on the descriptor: the entry may have been replaced since the lookup.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return dos_path_not_found;
  loc.opened.push_back(std::move(fd));
  return 0;
}

// Walks a DOS name from the root. `missing_directory` is the error for a directory
// component that does not exist: path not found for open and rename's source, file not
// found where DOS reports that instead.
location resolve(int root, std::string_view name, u16 missing_directory) {
  location loc;
  loc.root = root;
  auto fail = [&loc](u16 error) {
    loc.error = error;
    return std::move(loc);
  };
  if (root < 0) return fail(dos_access_denied);
  if (std::size_t nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
  if (name.size() >= dos_name_limit) return fail(dos_path_not_found);
  if (name.size() >= 2 && name[1] == ':') {
    if (fold_case(name[0]) != 'c') return fail(dos_path_not_found);
    name.remove_prefix(2);
  }
  // A colon anywhere else would name a drive in the middle of a path.
  if (name.find(':') != std::string_view::npos) return fail(dos_path_not_found);
  if (name.find_first_of("*?") != std::string_view::npos) return fail(dos_file_not_found);
  if (name.empty()) return fail(dos_file_not_found);
  // With or without a leading separator the walk starts at the root, which is also the
  // working directory.
  if (is_separator(name.front())) name.remove_prefix(1);
  for (;;) {
    auto separator = std::find_if(name.begin(), name.end(), is_separator);
    std::string_view component(name.begin(), separator);
    bool last = separator == name.end();
    if (component == "..") {
      if (loc.opened.empty()) return fail(dos_path_not_found);  // would leave the drive
      loc.opened.pop_back();
    } else if (last) {
      if (component.empty()) {
        loc.kind = final_kind::none;
      } else if (component == ".") {
        loc.kind = final_kind::directory;
      } else {
        loc.kind = final_kind::entry;
        loc.final_name = component;
      }
      return loc;
    } else if (component.empty()) {
      return fail(dos_path_not_found);  // two separators in a row
    } else if (component != ".") {
      if (u16 error = enter(loc, component, missing_directory); error != 0) return fail(error);
    }
    if (last) {
      loc.kind = final_kind::directory;  // the name ended with `..`
      return loc;
    }
    name.remove_prefix(static_cast<std::size_t>(separator - name.begin()) + 1);
  }
}

// Walks a DOS name that must end in a name of its own: one that ends with a separator is
// file not found, one that ends with `.` or `..` access denied.
location resolve_final_name(int root, std::string_view name, u16 missing_directory) {
  location loc = resolve(root, name, missing_directory);
  if (loc.error == 0 && loc.kind == final_kind::none) loc.error = dos_file_not_found;
  if (loc.error == 0 && loc.kind == final_kind::directory) loc.error = dos_access_denied;
  return loc;
}

// A directory as a message names it: its absolute path, and how it was given when that
// differs ('/' (given as '.')).
std::string named_directory(const std::string &given) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(given.c_str(), nullptr),
                                                       &std::free);
  std::string named = "'" + (resolved ? std::string(resolved.get()) : given) + "'";
  if (resolved && given != resolved.get()) named += " (given as '" + given + "')";
  return named;
}

}  // namespace

host_drive::host_drive(const std::string &root_directory) {
  root_fd_ = ::open(root_directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_fd_ < 0) {
    throw std::runtime_error("drive C: cannot open directory '" + root_directory +
                             "': " + std::strerror(errno));
  }
  // The host's own root is never a drive: it would put the whole host within reach.
  struct stat mine {
  }, host_root{};
  if (::fstat(root_fd_, &mine) != 0 || ::stat("/", &host_root) != 0 ||
      (mine.st_dev == host_root.st_dev && mine.st_ino == host_root.st_ino)) {
    ::close(root_fd_);
    root_fd_ = -1;
    throw std::runtime_error("drive C: refusing directory " + named_directory(root_directory) +
                             ": the host's root directory never serves as drive C:");
  }
}

host_drive::~host_drive() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

host_drive::host_drive(host_drive &&other) noexcept : root_fd_(std::exchange(other.root_fd_, -1)) {}

drive_open_result host_drive::open(std::string_view dos_name, u8 access) const {
  static constexpr int host_access[] = {O_RDONLY, O_WRONLY, O_RDWR};
  if (access > dos_access_read_write) return {dos_access_denied};
  location loc = resolve_final_name(root_fd_, dos_name, dos_path_not_found);
  if (loc.error != 0) return {loc.error};
  entry e = find_entry(loc.directory(), loc.final_name);
  if (e.error != 0) return {e.error};
  if (!e.exists) return {dos_file_not_found};
  if (S_ISLNK(e.st.st_mode)) return {dos_path_not_found};
  // Anything but a regular file is refused before it is opened: opening a device or a
  // FIFO can block or act on the device.
  if (!S_ISREG(e.st.st_mode)) return {dos_access_denied};
  // Read-only is a property of the file, not of who runs: decided from the bits.
  bool writes = access != dos_access_read;
  if (writes && (e.st.st_mode & 0222) == 0) return {dos_access_denied};

  // Never O_CREAT, O_TRUNC or O_APPEND: opening changes nothing. O_NONBLOCK keeps a FIFO
  // swapped in since the lookup from blocking the open.
  unique_fd fd(::openat(loc.directory(), e.name.c_str(),
                        host_access[access] | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return {dos_error(errno, dos_file_not_found)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != e.st.st_dev ||
      st.st_ino != e.st.st_ino || (writes && (st.st_mode & 0222) == 0)) {
    return {dos_access_denied};
  }
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return {dos_access_denied};
  }
  return {0, fd.release()};
}

u16 host_drive::remove(std::string_view dos_name) const {
  // DOS reports a missing directory on delete as file not found.
  location loc = resolve(root_fd_, dos_name, dos_file_not_found);
  if (loc.error != 0) return loc.error;
  if (loc.kind != final_kind::entry) return dos_file_not_found;
  entry e = find_entry(loc.directory(), loc.final_name);
  if (e.error != 0) return e.error;
  if (!e.exists || S_ISDIR(e.st.st_mode)) return dos_file_not_found;
  if (S_ISLNK(e.st.st_mode)) return dos_path_not_found;
  if (!S_ISREG(e.st.st_mode) || (e.st.st_mode & 0222) == 0) return dos_access_denied;
  if (::unlinkat(loc.directory(), e.name.c_str(), 0) != 0) {
    return errno == EISDIR ? dos_file_not_found : dos_error(errno, dos_file_not_found);
  }
  return 0;
}

u16 host_drive::rename(std::string_view from, std::string_view to) const {
  // A missing directory on either side is reported as file not found, as DOS does for a
  // missing target directory.
  location source = resolve_final_name(root_fd_, from, dos_file_not_found);
  if (source.error != 0) return source.error;
  entry s = find_entry(source.directory(), source.final_name);
  if (s.error != 0) return s.error;
  if (!s.exists) return dos_file_not_found;
  if (S_ISLNK(s.st.st_mode)) return dos_path_not_found;
  if (!S_ISREG(s.st.st_mode) && !S_ISDIR(s.st.st_mode)) return dos_access_denied;

  location target = resolve_final_name(root_fd_, to, dos_file_not_found);
  if (target.error != 0) return target.error;
  // Any entry that DOS would take for the target, whatever its case, already exists:
  // this also refuses a target that names the source itself.
  entry t = find_entry(target.directory(), target.final_name);
  if (t.error != 0) return t.error;
  if (t.exists) return dos_access_denied;

  // The kernel refuses to replace anything, even an entry created since the lookup.
  std::string new_name(target.final_name);
  if (::syscall(SYS_renameat2, source.directory(), s.name.c_str(), target.directory(),
                new_name.c_str(), RENAME_NOREPLACE) != 0) {
    return errno == EEXIST ? dos_access_denied : dos_error(errno, dos_file_not_found);
  }
  return 0;
}

}  // namespace morvane::platform
