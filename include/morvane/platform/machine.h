// The emulated 8086 machine: 1 MiB of memory, the live register file, faults.
#pragma once

#include <morvane/platform/host_headers.h>
#include <morvane/platform/types.h>

namespace morvane::platform {

inline constexpr u32 memory_size = 1u << 20;
// Zero bytes that follow target memory on the host, never addressable from the target: a
// host string scan that runs past the last byte of memory stops in them.
inline constexpr u32 memory_guard = 4096;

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
};

// Stops the whole machine. Only the loader catches it; what it says is one line.
struct machine_fault {
  fault_kind kind;
  u16 segment;
  u16 offset;
  std::string message;  // "stack overflow at 2F31:0000"
};

// Thrown by DOS function 4Ch (machine::end_process): the process ends and never returns
// to its caller. Only the process builder (the loader and the exec service) catches it.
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
    memory_[linear_address(segment, offset)] = value;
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
  std::span<u8> contiguous(u16 segment, u16 offset, u32 count) {
    u32 lin = linear_address(segment, offset);
    if (count > 0x10000u - offset || count > memory_size - lin) return {};
    return {memory_.get() + lin, count};
  }
  // The host byte at segment:offset. The bytes after it on the host are those of higher
  // linear addresses, then the zero guard: a bounded host scan from here must stop where
  // the target's offset or linear address wraps.
  const u8 *host_byte(u16 segment, u16 offset) const {
    return memory_.get() + linear_address(segment, offset);
  }

  registers regs;
  process_context process;

  // The interrupt 21h gate: hands the live registers to the handler and writes every
  // returned register back.
  void interrupt_21h();
  void set_interrupt_21h(std::function<void(registers &)> handler) { int21_ = std::move(handler); }

  // Throws the fault; the machine then counts as unwinding.
  [[noreturn]] void fault(fault_kind kind, u16 segment, u16 offset, std::string_view what);
  // For destructors, which never throw: the fault is raised at the next check.
  void defer_fault(fault_kind kind, u16 segment, u16 offset, std::string_view what) noexcept;
  void check_deferred_fault() {
    if (deferred_) [[unlikely]]
      raise_deferred_fault();
  }
  // Ends the running process with its exit code (throws process_ended); the machine then
  // counts as unwinding.
  [[noreturn]] void end_process(u8 exit_code);
  // Whether a fault or a process end is on its way to whoever catches it: frames then
  // only give their bytes back. Whoever catches one says so with end_caught, so that the
  // frames of a parent check again once exec has returned to it.
  bool unwinding() const { return unwinding_; }
  void end_caught() { unwinding_ = false; }

  diagnostic_channel &diagnostics() { return diagnostics_; }

 private:
  // Target memory and its guard, mapped zero-filled: the host hands out each page on
  // first use, so a fresh machine costs no writing of a megabyte.
  struct memory_release {
    void operator()(u8 *bytes) const;
  };
  std::unique_ptr<u8[], memory_release> memory_;
  [[noreturn]] void raise_deferred_fault();

  std::function<void(registers &)> int21_;
  std::optional<machine_fault> deferred_;
  bool unwinding_ = false;
  diagnostic_channel diagnostics_;
};

namespace detail {
// The machine made active by the innermost active_scope, or null.
inline thread_local machine *active = nullptr;
[[noreturn]] void no_active_machine();
}  // namespace detail

// The machine that runs now. Library code reaches memory only through it; with none
// active this is a fault.
inline machine &active_machine() {
  if (!detail::active) [[unlikely]]
    detail::no_active_machine();
  return *detail::active;
}
inline bool has_active_machine() {
  return detail::active != nullptr;
}

// Makes a machine active for its lifetime; scopes nest.
class active_scope {
 public:
  explicit active_scope(machine &m) : previous_(detail::active) { detail::active = &m; }
  ~active_scope() { detail::active = previous_; }
  active_scope(const active_scope &) = delete;
  active_scope &operator=(const active_scope &) = delete;

 private:
  machine *previous_;
};

// Formats SSSS:OOOO in upper-case hex.
std::string format_address(u16 segment, u16 offset);

}  // namespace morvane::platform
