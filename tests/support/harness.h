// Runs programs in-process on a fresh machine: a temporary directory as drive C:, a
// chosen command tail, environment, version and clock, captured handles 0, 1 and 2 and
// diagnostic channel, and a host lambda (through the library's entry routine, or raw on
// the kernel) or a registered program as main.
#pragma once

#include <morvane/platform/dos.h>
#include <morvane/program.h>

namespace morvane::test {

struct run_options {
  std::string tail;
  std::optional<std::string> environment;  // NAME=value strings, each ending in NUL
  platform::settings dos;
  std::string input;
  platform::clock_source clock;
  std::vector<platform::injected_fault> faults;
  platform::u16 stack_size = 4096;
  std::vector<platform::program_descriptor> programs;  // registered with this run's kernel
};

// The options of a run with these faults injected and nothing else changed.
inline run_options with_faults(std::vector<platform::injected_fault> faults) {
  run_options o;
  o.faults = std::move(faults);
  return o;
}

// The handle DOS gives the first file a program opens: 0 to 4 are the standard devices.
inline constexpr platform::u16 first_file_handle = 5;

struct run_result {
  enum class outcome { exited, faulted, refused } how = outcome::exited;
  platform::u8 exit_code = 0;
  platform::fault_kind fault = platform::fault_kind::invariant;
  platform::u16 fault_segment = 0, fault_offset = 0;
  std::string message;  // of a fault or a refusal
  std::string out, err, diagnostics;
  std::vector<platform::call_entry> calls;

  bool exited_with(platform::u8 code) const { return how == outcome::exited && exit_code == code; }
  // The calls of one DOS function (AH), in order.
  std::vector<platform::call_entry> calls_of(platform::u8 function) const;
  // The writes (40h) to one handle.
  std::vector<platform::call_entry> writes_to(platform::u16 handle) const;
};

class harness {
 public:
  harness();
  ~harness();
  harness(const harness &) = delete;
  harness &operator=(const harness &) = delete;

  const std::string &root() const { return root_; }
  std::string host_path(std::string_view name) const;
  void write_file(std::string_view name, std::string_view bytes, unsigned mode = 0644) const;
  std::string read_file(std::string_view name) const;
  bool exists(std::string_view name) const;

  // A main built on the library: entered through its entry routine.
  run_result run(program_main main, const run_options &options = {});
  // Any program, for example one that talks to the kernel alone.
  run_result run(const platform::program_descriptor &program, const run_options &options = {});

 private:
  std::string root_;
};

// A program whose entry is a host function using interrupt 21h only (no library).
platform::program_descriptor raw_program(std::string name, std::function<void()> entry,
                                         platform::u16 stack_size = 4096);

// How int21 takes DS and ES: a 0 stands for the program's current segment, or both are
// used exactly as given (so that a call can name segment 0).
enum class segments { program_default, as_given };

// Calls interrupt 21h from inside a running program with the given registers and the
// program's own CS and SS:SP; afterwards the program has its CS, SS, SP, DS and ES back.
platform::registers int21(platform::registers in, segments ds_es = segments::program_default);
// Registers for a call: AX, BX, CX, DX and ES as given, everything else zero.
platform::registers call_registers(platform::u16 ax, platform::u16 bx = 0, platform::u16 cx = 0,
                                   platform::u16 dx = 0, platform::u16 es = 0);
platform::registers int21(platform::u16 ax, platform::u16 bx = 0, platform::u16 cx = 0,
                          platform::u16 dx = 0);

}  // namespace morvane::test
