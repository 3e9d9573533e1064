// Kernel-private records (open files and processes) and what the kernel's files share.
#pragma once

#include <morvane/platform/dos.h>

namespace morvane::platform {

// A handle-table entry that names no open file.
inline constexpr u8 free_handle = 0xFF;
// The bit of 3Dh's AL that keeps a file from the children a process runs.
inline constexpr u8 no_inherit_bit = 0x80;

// Where a process's handle table starts: one table per live process, side by side below
// the arena.
inline u16 handle_table_offset(u16 slot) {
  return static_cast<u16>(slot * max_handle_table_size);
}

// Bytes as a trace line or a message shows them: in double quotes, with control
// characters, quotes and bytes above 7Eh escaped, and at most 64 of them, then "...".
std::string quoted(std::string_view bytes);

// ASCII letters in upper case, as DOS spells program names.
inline std::string upper_case(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The system-file-table entries of the machine's standard input and output: the console
// device reads and writes through them, so they stay open whatever the handles do.
inline constexpr u8 standard_input_file = 0, standard_output_file = 1;

struct dos::open_file {
  // console: the CON device, which has no bytes of its own (see dos::transfer_target).
  enum class kind { host_file, host_stream, capture, null_device, console };
  kind type = kind::null_device;
  int fd = -1;  // host_file, host_stream
  // host_file: where the host's file pointer stands, followed by every read, write and
  // seek of the kernel (the only user of fd), so that a write's bound needs no host call.
  off_t position = 0;
  std::shared_ptr<std::string> output;  // capture
  std::shared_ptr<std::string> input;   // capture
  std::size_t input_position = 0;
  u8 access = dos_access_read_write;  // 0 read, 1 write, 2 both
  u8 mode_bits = 0;  // the rest of 3Dh's AL: sharing mode (bits 4-6), no inheritance (bit 7)
  int references = 0;

  bool reads() const { return access == dos_access_read || access == dos_access_read_write; }
  bool writes() const { return access == dos_access_write || access == dos_access_read_write; }
  bool inherited() const { return (mode_bits & no_inherit_bit) == 0; }
};

struct dos::process {
  u16 psp = 0;
  u16 table_slot = 0;
  u8 last_child_exit = 0;
  process_context context;
};

}  // namespace morvane::platform
