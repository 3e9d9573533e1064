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

// What DOS makes of one component of a name: a name of at most 8 characters and, after
// its first dot, an extension of at most 3. Longer parts are cut and trailing blanks
// dropped; a dot with nothing after it means no extension. A further dot, a leading
// blank or an empty name part (a component that begins with a dot) match nothing; a
// component made only of dots and blanks is no name at all. `.` and `..` are the
// caller's to take before.
struct short_form {
  enum class kind { name, matches_nothing, invalid } type = kind::name;
  std::string text;   // NAME or NAME.EXT, for kind::name
  std::string given;  // the component as the caller spelled it
};

std::string_view without_trailing_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

short_form short_form_of(std::string_view component) {
  if (component.find_first_not_of(". ") == std::string_view::npos) {
    return {short_form::kind::invalid, {}, {}};
  }
  std::size_t dot = component.find('.');
  std::string_view name = component.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : component.substr(dot + 1);
  if (name.empty() || name.front() == ' ' || extension.find('.') != std::string_view::npos) {
    return {short_form::kind::matches_nothing, {}, {}};
  }
  short_form form;
  form.given = component;
  form.text = without_trailing_blanks(name.substr(0, 8));
  extension = without_trailing_blanks(extension.substr(0, 3));
  if (!extension.empty()) {
    form.text += '.';
    form.text += extension;
  }
  return form;
}

// The names DOS keeps for its devices. A component whose 8.3 name part is one of them,
// whatever its case and extension, names the device, never an entry of the drive.
constexpr std::string_view reserved_device_names[] = {
    "NUL", "CON", "AUX", "PRN", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$",
};

// The reserved device name (upper case) that a component's 8.3 form denotes, or empty.
std::string_view device_named(const short_form &form) {
  if (form.type != short_form::kind::name) return {};
  std::string_view name = std::string_view(form.text).substr(0, form.text.find('.'));
  for (std::string_view device : reserved_device_names) {
    if (same_ignoring_case(name, device)) return device;
  }
  return {};
}

// Bytes that no DOS name may hold anywhere: the control bytes, DEL and these marks.
bool forbidden_in_names(char c) {
  auto byte = static_cast<unsigned char>(c);
  return (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F ||
         std::string_view("\",;<=>[]|").find(c) != std::string_view::npos;
}

// Whether the bytes of a name before its NUL hold one that DOS forbids.
bool holds_forbidden_byte(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  return std::any_of(name.begin(), name.end(), forbidden_in_names);
}

// Whether a name is looked for or made: DOS finds nothing for a wildcard or `+`, and
// makes no new name that holds one.
enum class name_role { existing, created };

// The form under which DOS finds a host entry: its cut form, none for a name that
// begins with a dot or that no DOS name could match.
std::optional<std::string> host_form_of(std::string_view host_name) {
  if (host_name.empty() || host_name.front() == '.') return std::nullopt;
  short_form form = short_form_of(host_name);
  if (form.type != short_form::kind::name) return std::nullopt;
  return std::move(form.text);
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

// Whether `dir` holds an entry of exactly this name (in e when it does); false with
// e.error set when the host refuses to say.
bool stat_exactly(int dir, const std::string &name, entry &e) {
  if (::fstatat(dir, name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) == 0) {
    e.exists = true;
    e.name = name;
    return true;
  }
  if (errno != ENOENT) e.error = dos_error(errno, dos_access_denied);
  return false;
}

// Looks a DOS name up in directory `dir`: the entry named exactly as given, else the one
// named exactly its short form; else the single entry equal to the short form ignoring
// ASCII case; else the single entry whose own name is cut to it. Several candidates of
// one kind are access denied.
entry find_entry(int dir, const short_form &dos_name) {
  entry e;
  const std::string &form = dos_name.text;
  if (dos_name.given != form && (stat_exactly(dir, dos_name.given, e) || e.error != 0)) return e;
  if (stat_exactly(dir, form, e) || e.error != 0) return e;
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
  int matches = 0, cut_matches = 0;
  std::string cut_name;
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
    if (name.starts_with('.')) continue;  // `.`, `..` and every dot name: found by no form
    if (same_ignoring_case(name, form)) {
      if (++matches == 1) e.name = name;
    } else if (std::optional<std::string> cut = host_form_of(name);
               cut && same_ignoring_case(*cut, form)) {
      if (++cut_matches == 1) cut_name = name;
    }
  }
  if (matches == 0) {
    matches = cut_matches;
    e.name = std::move(cut_name);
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
  entry,            // a name to look up in the directory
  directory,        // `.` or `..`: the directory itself
  none,             // nothing: the name ends with a separator
  matches_nothing,  // a name that no entry can have (a second dot, a leading blank)
  device,           // a reserved device name
};

// A DOS name walked down to the directory that holds its final component. The
// directories below the root stay open, innermost last, so that `..` returns to the one
// the walk came through rather than to whatever the host's `..` is now.
struct location {
  u16 error = 0;
  int root = -1;
  std::vector<unique_fd> opened;
  final_kind kind = final_kind::none;
  short_form final_name;    // the last component, for final_kind::entry
  std::string_view device;  // its reserved name, for final_kind::device

  int directory() const { return opened.empty() ? root : opened.back().get(); }
};

// Enters the subdirectory of that DOS name of the innermost directory of `loc`.
u16 enter(location &loc, const short_form &dos_name, u16 missing_directory) {
  entry e = find_entry(loc.directory(), dos_name);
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

// The checks DOS makes of a whole name before it looks anything up: fewer than
// dos_name_limit bytes, drive C: alone, no byte that DOS forbids, no colon past the drive,
// no wildcard or `+`, not empty. Returns 0 with `name` cut to the bytes before its NUL and
// after its drive, or the DOS error.
u16 check_whole_name(std::string_view &name, name_role role) {
  if (std::size_t nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
  if (name.size() >= dos_name_limit) return dos_path_not_found;
  if (holds_forbidden_byte(name)) return dos_path_not_found;
  if (name.size() >= 2 && name[1] == ':') {
    if (fold_case(name[0]) != 'c') return dos_path_not_found;
    name.remove_prefix(2);
  }
  // A colon anywhere else would name a drive in the middle of a path.
  if (name.find(':') != std::string_view::npos) return dos_path_not_found;
  if (name.find_first_of("*?+") != std::string_view::npos) {
    return role == name_role::created ? dos_path_not_found : dos_file_not_found;
  }
  if (name.empty()) return dos_file_not_found;
  return 0;
}

// Walks a DOS name from the root. `missing_directory` is the error for a directory
// component that does not exist: path not found for open and rename's source, file not
// found where DOS reports that instead. A device name as a directory is a missing one.
location resolve(int root, std::string_view name, u16 missing_directory,
                 name_role role = name_role::existing) {
  location loc;
  loc.root = root;
  auto fail = [&loc](u16 error) {
    loc.error = error;
    return std::move(loc);
  };
  if (root < 0) return fail(dos_access_denied);
  if (u16 error = check_whole_name(name, role); error != 0) return fail(error);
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
    } else if (component.empty()) {
      if (!last) return fail(dos_path_not_found);  // two separators in a row
      loc.kind = final_kind::none;
      return loc;
    } else if (component == ".") {
      if (last) {
        loc.kind = final_kind::directory;
        return loc;
      }
    } else {
      short_form form = short_form_of(component);
      if (form.type == short_form::kind::invalid) return fail(dos_path_not_found);
      std::string_view device = device_named(form);
      if (last) {
        loc.kind = !device.empty()                       ? final_kind::device
                   : form.type == short_form::kind::name ? final_kind::entry
                                                         : final_kind::matches_nothing;
        loc.final_name = std::move(form);
        loc.device = device;
        return loc;
      }
      if (form.type != short_form::kind::name || !device.empty()) return fail(missing_directory);
      if (u16 error = enter(loc, form, missing_directory); error != 0) return fail(error);
    }
    if (last) {
      loc.kind = final_kind::directory;  // the name ended with `..`
      return loc;
    }
    name.remove_prefix(static_cast<std::size_t>(separator - name.begin()) + 1);
  }
}

// Walks a DOS name that must end in a name of its own: one that ends with a separator,
// or in a name that matches nothing, is file not found; one that ends with `.` or `..`
// access denied; a device name is the caller's to take.
location resolve_final_name(int root, std::string_view name, u16 missing_directory) {
  location loc = resolve(root, name, missing_directory);
  if (loc.error != 0) return loc;
  if (loc.kind == final_kind::none || loc.kind == final_kind::matches_nothing) {
    loc.error = dos_file_not_found;
  }
  if (loc.kind == final_kind::directory) loc.error = dos_access_denied;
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
  if (loc.kind == final_kind::device) return {0, -1, loc.device};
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
  // DOS reports a missing directory on delete as file not found, and a device name too.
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
  // A byte DOS forbids in either name comes first, then a new name DOS could not make,
  // whatever the source is.
  if (holds_forbidden_byte(from) || holds_forbidden_byte(to)) return dos_path_not_found;
  std::string_view new_name = to;
  if (u16 error = check_whole_name(new_name, name_role::created); error != 0) return error;
  // A missing directory on either side is reported as file not found, as DOS does for a
  // missing target directory.
  location source = resolve_final_name(root_fd_, from, dos_file_not_found);
  if (source.error != 0) return source.error;
  if (source.kind == final_kind::device) return dos_file_not_found;
  entry s = find_entry(source.directory(), source.final_name);
  if (s.error != 0) return s.error;
  if (!s.exists) return dos_file_not_found;
  if (S_ISLNK(s.st.st_mode)) return dos_path_not_found;
  if (!S_ISREG(s.st.st_mode) && !S_ISDIR(s.st.st_mode)) return dos_access_denied;

  location target = resolve(root_fd_, to, dos_file_not_found, name_role::created);
  if (target.error != 0) return target.error;
  // A new name must be one DOS could make: a name that matches nothing cannot be created,
  // and no file takes a device's name.
  if (target.kind == final_kind::none || target.kind == final_kind::device) {
    return dos_file_not_found;
  }
  if (target.kind != final_kind::entry) return dos_access_denied;
  // Any entry that DOS would take for the target, whatever its case, already exists:
  // this also refuses a target that names the source itself.
  entry t = find_entry(target.directory(), target.final_name);
  if (t.error != 0) return t.error;
  if (t.exists) return dos_access_denied;

  // The kernel refuses to replace anything, even an entry created since the lookup. The
  // new entry takes the short form of the name given.
  if (::syscall(SYS_renameat2, source.directory(), s.name.c_str(), target.directory(),
                target.final_name.text.c_str(), RENAME_NOREPLACE) != 0) {
    return errno == EEXIST ? dos_access_denied : dos_error(errno, dos_file_not_found);
  }
  return 0;
}

}  // namespace morvane::platform
