// The DOS kernel: interrupt 21h services over an emulated machine.
#pragma once

#include <morvane/platform/host_headers.h>
#include <morvane/platform/drive.h>
#include <morvane/platform/image.h>
#include <morvane/platform/machine.h>

namespace morvane::platform {

// DOS error codes.
inline constexpr u16 dos_invalid_function = 1;
inline constexpr u16 dos_arena_destroyed = 7;
inline constexpr u16 dos_insufficient_memory = 8;
inline constexpr u16 dos_invalid_block = 9;
inline constexpr u16 dos_invalid_format = 11;
inline constexpr u16 dos_write_fault = 29;

// The exit code of a process that a fault ended, and the host exit status of a run that a
// fault stopped.
inline constexpr u8 fault_exit_code = 126;

// Where things lie in conventional memory.
inline constexpr u16 handle_tables_segment = 0x0080;  // one table per live process
inline constexpr u16 handle_table_slots = 8;          // processes alive at once
inline constexpr u16 max_handle_table_size = 64;
inline constexpr u16 first_arena_segment = 0x1000;  // above everything a null pointer reaches
inline constexpr u16 top_of_memory = 0x9FFF;        // last paragraph of conventional memory
inline constexpr u16 program_block_paragraphs = 0x1111;
// The largest file FAT16 holds, 2 GiB - 1 bytes: no file on drive C: grows past it.
inline constexpr u32 max_dos_file_size = 0x7FFFFFFF;
// Code-segment word that holds the program's data segment (a load-time fixup).
inline constexpr u16 code_data_segment_word = 0x0000;

struct date_time {
  u16 year = 1980;
  u8 month = 1, day = 1, weekday = 2;
  u8 hour = 0, minute = 0, second = 0, hundredths = 0;
};
using clock_source = std::function<date_time()>;
clock_source host_clock();
// Each reading takes the next instant; the last one repeats.
clock_source scripted_clock(std::vector<date_time> instants);

enum class environment_trailer { present, omitted, zero_word };

struct settings {
  u16 dos_version = 0x0616;  // major * 256 + minor
  bool trace = false;
  u16 handle_table_size = max_handle_table_size;
  environment_trailer trailer = environment_trailer::present;
  bool exec_destroys_registers =
      false;                       // 4B00h returns with SS, SP, DS, ES destroyed, as DOS 2 did
  u16 memory_top = top_of_memory;  // a lower top limits the arena
  // A write to the interrupt vector table stops the machine at once; otherwise it is
  // reported when the program ends.
  bool null_check = false;
  // A broken chain of memory control blocks is a fault at the first call that walks it;
  // otherwise those calls fail with error 7 and it is reported when a program ends.
  bool heap_check = false;
  // The kernel keeps every call in its record, for whoever reads it (the tests); without
  // it the record stays empty, so that a long run takes no more host memory than a short.
  bool record_calls = false;
  // No file grows past this many bytes (at most max_dos_file_size); a write that would
  // pass it writes what fits, as on a full disk.
  u32 file_limit = max_dos_file_size;
};

// Reads MORVANE_DOS_VERSION, MORVANE_TRACE, MORVANE_NULL_CHECK, MORVANE_HEAP_CHECK and
// MORVANE_FILE_LIMIT from a host environment (NAME=value strings). A value that cannot be
// taken gives a message instead.
std::variant<settings, std::string> settings_from_environment(const char *const *envp);

// A standard handle: the host's own descriptor (duplicated), or a capture buffer.
struct standard_stream {
  int host_fd = -1;                     // when >= 0, duplicated and used
  std::shared_ptr<std::string> output;  // captured writes
  std::shared_ptr<std::string> input;   // bytes to read
};

struct kernel_io {
  std::string drive_root;  // host directory that is drive C:
  standard_stream in, out, err;
};

// The kernel of a host executable: drive C: the working directory, handles 0, 1 and 2
// the host's own descriptors 0, 1 and 2.
kernel_io host_executable_io();

// Reopens a closed host descriptor 0, 1 or 2 on /dev/null (0 for reading, 1 and 2 for
// writing), so that no descriptor opened later takes one of those numbers: output meant
// for a standard stream would land in that file.
void reopen_closed_standard_descriptors();

// A program: its name (reached as C:\NAME.EXE), entry routine, data, code and stack.
struct program_descriptor {
  std::string name;
  std::string extension = "EXE";
  std::function<void()> entry;  // entered with DS = ES = PSP and SS:SP at the stack's top
  data_image data;              // static data; the literal pool is appended at load
  data_image own_data;          // the program's own static data, after `data`, before the pool
  u16 code_size = 0x1000;
  u16 stack_size = 4096;
  std::string path() const;  // C:\NAME.EXE
};

// The command interpreter, C:\COMMAND.COM, built into every kernel.
program_descriptor command_interpreter();

// Programs registered by the executables and tests of this binary.
class program_catalog {
 public:
  static void add(program_descriptor program);
  static const program_descriptor *find(std::string_view name);
  static const std::vector<program_descriptor> &all();
};

// The loader refused to start a program (an image that does not fit, a tail too long).
struct load_refused {
  std::string message;
};

struct call_entry {
  registers in;
  registers out;
  u16 psp = 0;
  std::string path;  // names the call read
  std::string data;  // bytes it read or wrote, bounded
  bool carry() const { return out.carry(); }
};

// Tests make the kernel fail or cut short reads and writes.
struct injected_fault {
  u8 service = 0x40;            // 3Fh or 40h
  std::optional<u16> handle{};  // any handle when empty
  u16 skip = 0;                 // matching calls let through first
  u16 times = 1;                // how many calls it hits (0xFFFF: every one)
  u16 error = 0;                // DOS error to report, or 0 for a short transfer
  u16 short_count = 0;          // a short transfer moves at most this many bytes
};

class dos {
 public:
  dos(machine &m, settings s, kernel_io io, clock_source clock = host_clock());
  ~dos();
  dos(const dos &) = delete;
  dos &operator=(const dos &) = delete;

  // The interrupt 21h entry point.
  void interrupt(registers &r);

  // Builds a process for a program (the top-level loader's way in) and runs it to its
  // end. Returns the exit code; a fault in this program propagates (one in a child ends
  // only the child); a refused load throws load_refused. When the run wrote to the
  // interrupt vector table (the program or its children), "Null pointer assignment" and
  // CR LF go to the standard error handle at its end.
  u8 run(const program_descriptor &program, std::string_view tail, std::string_view environment);

  void register_program(program_descriptor program);
  void inject(injected_fault fault) { faults_.push_back(fault); }

  // Every call so far when the settings keep the record; none otherwise.
  const std::vector<call_entry> &calls() const { return calls_; }

  // Formats one call as its trace line.
  static std::string trace_line(const call_entry &call);

 private:
  struct open_file;
  struct process;

  // memory
  void init_arena();
  u16 current_owner() const;
  // Lists the control blocks; on a broken chain returns the segment of the first damaged
  // control block (the listing then ends before it).
  std::optional<u16> walk_arena(std::vector<u16> &blocks) const;
  // walk_arena for a service that walks the chain: false on a broken chain, which with
  // the heap check is the fault "memory control block damaged" instead.
  bool arena_intact(std::vector<u16> &blocks);
  [[noreturn]] void arena_damaged(u16 segment);
  void merge_free(u16 mcb);
  u16 allocate(u16 paragraphs, u16 owner, u16 &largest, u16 &error);
  void memory_allocate(registers &r);
  void memory_free(registers &r);
  void memory_resize(registers &r);
  // Frees the blocks a process owned; returns the damaged control block when the chain is
  // broken (nothing is freed then).
  std::optional<u16> free_owned_by(u16 psp);

  // files
  void init_handles();
  open_file *file_for(u16 handle);
  std::string read_bytes(u16 segment, u16 offset, std::size_t count) const;
  // The bytes before the name's NUL; none when the bytes DOS reads hold no NUL. The
  // call record's copy, `recorded`, is the name, or all the bytes read when it has none.
  std::optional<std::string> read_name(u16 segment, u16 offset, std::string &recorded) const;
  void file_open(registers &r, call_entry &call);
  void file_read(registers &r, call_entry &call);
  void file_write(registers &r, call_entry &call);
  void file_seek(registers &r);
  void file_close(registers &r);
  void file_delete(registers &r, call_entry &call);
  void file_rename(registers &r, call_entry &call);
  // Hands bytes to an open file (the console's go to standard output); `done` receives how
  // many it took (fewer on a full disk, which is no error). Returns 0, or the DOS error of a failed
  // host write (nothing more is then written).
  u16 write_bytes(open_file &f, std::span<const u8> bytes, std::size_t &done);
  // Cuts `count`, the bytes of a write at a host file's position, to those that keep the
  // file within its bound (the file limit, or its size when that is larger); when the
  // position lies at or past the bound, none fit and the file is extended to the bound.
  // Returns 0, or the DOS error of a failed host call.
  u16 fit_within_limit(open_file &f, u16 &count);
  // 40h with CX = 0 on a host file: sets the size to the position, or to the bound when
  // the position lies past it. Returns 0, or the DOS error of a failed host call.
  u16 set_size_to_position(open_file &f);
  // Opens a device for 3Dh: a new open file, or null when the kernel has no such device.
  std::unique_ptr<open_file> open_device(std::string_view name);
  // The open file whose bytes a read (or a write) on `f` moves: the console device reads
  // the machine's standard input and writes its standard output; any other file is itself.
  open_file &transfer_target(open_file &f, bool reading);
  u16 table_slot() const;
  void close_all_handles(u16 slot);
  void release_file(u8 index);
  const injected_fault *take_fault(u8 service, u16 handle);

  // processes
  void exec(registers &r, call_entry &call);
  void terminate(registers &r);
  void child_exit_code(registers &r);
  u8 start_process(const program_descriptor &program, std::span<const u8> tail_with_length,
                   std::string environment_strings, u16 parent_psp, u16 &error);
  // Runs a loaded program's entry to its end and returns its exit code. A fault in a
  // child ends only the child: its line, naming the program, goes to the diagnostic
  // channel and its exit code is fault_exit_code. One in the top program propagates.
  u8 run_entry(const program_descriptor &program);
  const program_descriptor *find_program(std::string_view dos_path) const;
  // Writes a message on the standard error handle of the kernel (no process loaded).
  void report_on_standard_error(std::string_view text);

  void record(call_entry call);
  static void fail(registers &r, u16 error);

  machine &machine_;
  settings settings_;
  kernel_io io_;
  clock_source clock_;
  host_drive drive_;
  std::vector<std::unique_ptr<open_file>> files_;  // the system file table
  std::vector<process> processes_;                 // the running process last
  std::array<bool, handle_table_slots> slot_used_{};
  std::vector<program_descriptor> programs_;
  std::vector<call_entry> calls_;
  std::vector<injected_fault> faults_;
  u8 boot_exit_code_ = 0;
  bool arena_damage_reported_ = false;  // "Memory allocation error" is written once a run
};

// Calls interrupt 21h on `m` with these registers and returns them as the call left
// them: a call from a tool or a test, with no process loaded.
registers dos_call(machine &m, registers in);

}  // namespace morvane::platform
