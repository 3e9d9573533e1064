// The emulated 8086 machine: 1 MiB of memory, the live register file, faults.
#pragma once

#include <morvane/platform/host_headers.h>
#include <morvane/platform/types.h>

namespace morvane::platform {

inline constexpr u32 memory_size = 1u << 20;
// The interrupt vector table, linear 0 to 3FFh: what a write through a null far pointer
// lands on.
inline constexpr u32 vector_table_size = 0x400;

inline constexpr u16 flag_carry = 0x0001;
inline constexpr u16 flag_interrupt = 0x0200;
inline constexpr u16 flag_direction = 0x0400;

// The register set that interrupt 21h takes and returns.
struct registers {
  u16 ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
  u16 ds = 0, es = 0, ss = 0, sp = 0, cs = 0;
  u16 flags = flag_interrupt;

  u8 al() const { return static_cast<u8>(ax); }
  u8 ah() const { return static_cast<u8>(ax >> 8); }
  u8 bl() const { return static_cast<u8>(bx); }
  u8 bh() const { return static_cast<u8>(bx >> 8); }
  u8 cl() const { return static_cast<u8>(cx); }
  u8 ch() const { return static_cast<u8>(cx >> 8); }
  u8 dl() const { return static_cast<u8>(dx); }
  u8 dh() const { return static_cast<u8>(dx >> 8); }
  void set_ah_al(u8 ah, u8 al) { ax = static_cast<u16>(ah << 8 | al); }
  bool carry() const { return (flags & flag_carry) != 0; }
  void set_carry(bool on) { flags = on ? (flags | flag_carry) : (flags & ~flag_carry); }
  bool operator==(const registers &) const = default;
};

inline constexpr u32 linear_address(u16 segment, u16 offset) {
  return (static_cast<u32>(segment) * 16u + offset) & (memory_size - 1);
}

enum class fault_kind {
  stack_overflow,
  stack_imbalance,
  bad_call,
  divide_overflow,
  no_active_machine,
  invariant,
  null_pointer_assignment,
};

// Stops the whole machine. Only the loader catches it; what it says is one line.
struct machine_fault {
  fault_kind kind;
  u16 segment;
  u16 offset;
  std::string message;  // "stack overflow at 2F31:0000"
};

// Thrown by DOS function 4Ch: the process ends and never returns to its caller.
// Only the loader and the exec service catch it.
struct process_ended {
  u8 exit_code;
};

// Where the machine writes its one-line fault messages and the DOS trace.
class diagnostic_channel {
 public:
  static diagnostic_channel host_stderr();
  static diagnostic_channel capture();
  void write(std::string_view text);
  const std::string &captured() const { return captured_; }

 private:
  bool capturing_ = true;
  std::string captured_;
};

// What the machine knows about the process that runs now: where its code, data and
// string literals are. The loader sets it; exec saves and restores it for a child.
struct process_context {
  u16 psp = 0;
  u16 code_segment = 0;
  u16 code_size = 0;
  u16 data_segment = 0;
  u16 literal_base = 0;  // offset of the string-literal pool in the data segment
};

class machine {
 public:
  explicit machine(diagnostic_channel channel = diagnostic_channel::capture());
  machine(const machine &) = delete;
  machine &operator=(const machine &) = delete;

  u8 read8(u16 segment, u16 offset) const { return memory_[linear_address(segment, offset)]; }
  void write8(u16 segment, u16 offset, u8 value) {
    u32 lin = linear_address(segment, offset);
    if (lin < watched_end_) [[unlikely]]
      note_vector_table_write(lin, 1, false);
    memory_[lin] = value;
  }
  // Words are read byte by byte: a word at offset FFFFh wraps to offset 0.
  u16 read16(u16 segment, u16 offset) const {
    return static_cast<u16>(read8(segment, offset) | read8(segment, static_cast<u16>(offset + 1))
                                                         << 8);
  }
  void write16(u16 segment, u16 offset, u16 value) {
    write8(segment, offset, static_cast<u8>(value));
    write8(segment, static_cast<u16>(offset + 1), static_cast<u8>(value >> 8));
  }
  u32 read32(u16 segment, u16 offset) const {
    return read16(segment, offset) | static_cast<u32>(read16(segment, static_cast<u16>(offset + 2)))
                                         << 16;
  }
  void write32(u16 segment, u16 offset, u32 value) {
    write16(segment, offset, static_cast<u16>(value));
    write16(segment, static_cast<u16>(offset + 2), static_cast<u16>(value >> 16));
  }
  // Block transfers between target memory and the host, with the offset wrapping at
  // 64 KB and the linear address at 1 MiB exactly as a byte loop would.
  void read_block(u16 segment, u16 offset, std::span<u8> out) const;
  void write_block(u16 segment, u16 offset, std::span<const u8> in);
  void fill(u16 segment, u16 offset, u32 count, u8 value);
  // Host view of a run of bytes that needs no wrap, or an empty span when it would wrap.
  std::span<const u8> contiguous(u16 segment, u16 offset, u32 count) const;
  // The same for bytes the caller is about to store, in ascending order or (downward)
  // from the last; it counts as a write of all of them.
  std::span<u8> writable(u16 segment, u16 offset, u32 count, bool downward = false);

  // Watching the interrupt vector table for writes: from now on, a write there is
  // recorded, or with fault_at_once stops the machine with the fault "null pointer
  // assignment" naming the first byte stored there. Clears what was recorded.
  void watch_vector_table(bool fault_at_once);
  // Whether a write reached the vector table since the watch began.
  bool vector_table_written() const { return vector_table_written_; }

  registers regs;
  process_context process;

  // The interrupt 21h gate: hands the live registers to the handler and writes every
  // returned register back.
  void interrupt_21h();
  void set_interrupt_21h(std::function<void(registers &)> handler) { int21_ = std::move(handler); }

  [[noreturn]] void fault(fault_kind kind, u16 segment, u16 offset, std::string_view what);
  // For destructors, which never throw: the fault is raised at the next check.
  void defer_fault(fault_kind kind, u16 segment, u16 offset, std::string_view what) noexcept;
  void check_deferred_fault();

  diagnostic_channel &diagnostics() { return diagnostics_; }

 private:
  // A write of count bytes from linear `first` that reaches below watched_end_.
  void note_vector_table_write(u32 first, u32 count, bool downward);

  std::vector<u8> memory_;
  // Writes below this linear address are looked at: the vector table's end while a
  // watch waits for its first write, else 0, so the write paths pay one comparison.
  u32 watched_end_ = 0;
  bool vector_table_written_ = false;
  bool fault_on_vector_table_write_ = false;
  std::function<void(registers &)> int21_;
  std::optional<machine_fault> deferred_;
  diagnostic_channel diagnostics_;
};

// The machine that runs now. Library code reaches memory only through it.
machine &active_machine();
bool has_active_machine();

// Makes a machine active for its lifetime; scopes nest.
class active_scope {
 public:
  explicit active_scope(machine &m);
  ~active_scope();
  active_scope(const active_scope &) = delete;
  active_scope &operator=(const active_scope &) = delete;

 private:
  machine *previous_;
};

// Formats SSSS:OOOO in upper-case hex.
std::string format_address(u16 segment, u16 offset);

}  // namespace morvane::platform
