// Drive C: of the DOS kernel: a host directory that DOS names are resolved inside.
//
// A DOS name is resolved one component at a time with openat, starting from a descriptor
// of the root directory, so that no name can reach anything outside it: `..` above the
// root and every symbolic link are refused, and the host's own `/` is never consulted.
// Each component is read by DOS's name rules (a name of at most 8 characters and an
// extension of at most 3, longer parts cut, trailing blanks dropped) and matched against
// the host directory: an exact match first, else the one entry that differs only in
// case, else the one entry whose own name is cut to that form. Host names that begin
// with a dot are never found. A name that holds a byte no DOS name may hold is refused
// with path not found, and the names DOS reserves for its devices (NUL, CON, AUX, PRN,
// COM1-4, LPT1-3, CLOCK$, with any extension) are never entries of the drive.
#pragma once

#include <morvane/platform/host_headers.h>
#include <morvane/platform/types.h>

namespace morvane::platform {

// DOS error codes used by the drive.
inline constexpr u16 dos_file_not_found = 2, dos_path_not_found = 3, dos_too_many_open = 4,
                     dos_access_denied = 5, dos_invalid_handle = 6;

// Bytes of a DOS path name in target memory, its NUL included.
inline constexpr std::size_t dos_name_limit = 128;

// Access codes of DOS open (3Dh).
inline constexpr u8 dos_access_read = 0, dos_access_write = 1, dos_access_read_write = 2;

// Result of host_drive::open. Error 0: fd is an open host descriptor that the caller owns,
// or -1 when the name denotes a device; `device` is then its reserved name in upper case
// ("NUL", "CON", "CLOCK$").
struct drive_open_result {
  u16 error = 0;
  int fd = -1;
  std::string_view device{};
};

// Every operation takes the name as the bytes before its NUL. A view that still holds the
// NUL and what follows it (a window of target memory) is cut at the first NUL; a name of
// dos_name_limit bytes or more, that is one with no NUL in the bytes DOS reads, is refused
// with dos_path_not_found.
class host_drive {
 public:
  // Opens the root directory; throws std::runtime_error if it cannot.
  explicit host_drive(const std::string &root_directory);
  ~host_drive();
  host_drive(const host_drive &) = delete;
  host_drive &operator=(const host_drive &) = delete;
  host_drive(host_drive &&other) noexcept;  // leaves `other` refusing everything

  // DOS 3Dh: opens an existing regular file without creating or truncating it. Access 0
  // reads, 1 writes, 2 does both; the descriptor's offset is 0. A device name in a
  // directory that exists opens nothing on the host and reports the device.
  drive_open_result open(std::string_view dos_name, u8 access) const;
  // DOS 41h: deletes a regular file that is not read-only; a device name is file not
  // found. Returns 0 or a DOS error.
  u16 remove(std::string_view dos_name) const;
  // DOS 56h: renames or moves a file (or directory) within the drive, never replacing
  // anything; the new name is cut to its 8.3 form and may hold no wildcard, `+` or
  // misplaced `:` (path not found); a device name on either side is file not found.
  // Returns 0 or a DOS error.
  u16 rename(std::string_view from, std::string_view to) const;

 private:
  int root_fd_ = -1;  // O_PATH descriptor of the root directory, -1 once moved from
};

}  // namespace morvane::platform
