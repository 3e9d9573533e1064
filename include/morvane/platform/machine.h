// The emulated 8086 machine: 1 MiB of memory, the live register file, faults.
#pragma once

#include <morvane/platform/host_headers.h>
#include <morvane/platform/types.h>

namespace morvane::platform {

inline constexpr u32 memory_size = 1u << 20;
// Zero bytes that follow target memory on the host, never addressable from the target: a
// host string scan that runs past the last byte of memory stops in them.
inline constexpr u32 memory_guard = 4096;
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

// Target words are little-endian, as the host's: a word that does not wrap is copied as
// it lies.
static_assert(std::endian::native == std::endian::little, "a little-endian host");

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
  arena_damaged,
};

// Where a program translated from C is in its source: its innermost C function (a
// static record of its name and file) and the line it runs, kept by that function's
// frame and read only when a fault is raised.
struct source_function {
  const char *name;
  const char *file;
};
// A fault names the innermost C function it passed: raising a fault asks for one, and
// the first C frame that the fault unwinds fills it in (so that a call pays nothing for
// it while nothing faults); whoever reports the fault adds it to the message with
// fault_source_text.
struct fault_source {
  const source_function *function;
  u16 line;
  bool wanted;  // a fault is unwinding and has passed no C frame yet
};

namespace detail {
inline thread_local fault_source unwinding_source{};
}  // namespace detail

// Called by a C frame as a fault unwinds it: the first one names the fault's place.
inline void note_fault_source(const source_function &function, u16 line) noexcept {
  if (detail::unwinding_source.wanted) detail::unwinding_source = {&function, line, false};
}
// " in FUNCTION (FILE:LINE)" for the fault being reported, or "" when it passed no C
// frame.
std::string fault_source_text();

// Stops the running program: the whole machine for the top program, the child alone for
// one run through exec. Only the loader, the test harness and the process builder catch
// it; what it says is one line.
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

  // Whether n bytes from offset, at linear address lin, lie in one run: neither the
  // offset (at 64 KB) nor the linear address (at 1 MiB) wraps among them.
  static constexpr bool one_run(u16 offset, u32 lin, u32 n) {
    return n <= 0x10000u - offset && n <= memory_size - lin;
  }

  u8 read8(u16 segment, u16 offset) const { return memory_[linear_address(segment, offset)]; }
  void write8(u16 segment, u16 offset, u8 value) {
    u32 lin = linear_address(segment, offset);
    if (lin < watched_end_) [[unlikely]]
      note_vector_table_write(lin, 1, false);
    memory_[lin] = value;
  }
  // Words and double words are little-endian. One that does not wrap is one host
  // access; one at offset FFFFh (or FFFDh and above for a double word), or at the last
  // bytes of memory, is taken byte by byte and wraps as the 8086 wraps it.
  u16 read16(u16 segment, u16 offset) const { return read_word<u16>(segment, offset); }
  void write16(u16 segment, u16 offset, u16 value) { write_word(segment, offset, value); }
  u32 read32(u16 segment, u16 offset) const { return read_word<u32>(segment, offset); }
  void write32(u16 segment, u16 offset, u32 value) { write_word(segment, offset, value); }
  // Block transfers between target memory and the host, with the offset wrapping at
  // 64 KB and the linear address at 1 MiB exactly as a byte loop would.
  void read_block(u16 segment, u16 offset, std::span<u8> out) const {
    u32 lin = linear_address(segment, offset);
    if (one_run(offset, lin, out.size()) && !out.empty()) {
      std::memcpy(out.data(), memory_.get() + lin, out.size());
    } else {
      read_runs(segment, offset, out);
    }
  }
  void write_block(u16 segment, u16 offset, std::span<const u8> in) {
    u32 lin = linear_address(segment, offset);
    if (one_run(offset, lin, in.size()) && !in.empty()) {
      if (lin < watched_end_) [[unlikely]]
        note_vector_table_write(lin, static_cast<u32>(in.size()), false);
      std::memcpy(memory_.get() + lin, in.data(), in.size());
    } else {
      write_runs(segment, offset, in);
    }
  }
  void fill(u16 segment, u16 offset, u32 count, u8 value) {
    u32 lin = linear_address(segment, offset);
    if (one_run(offset, lin, count)) {
      if (count != 0 && lin < watched_end_) [[unlikely]]
        note_vector_table_write(lin, count, false);
      std::memset(memory_.get() + lin, value, count);
    } else {
      fill_runs(segment, offset, count, value);
    }
  }
  // Host view of a run of bytes that needs no wrap, or an empty span when it would wrap.
  std::span<const u8> contiguous(u16 segment, u16 offset, u32 count) const {
    u32 lin = linear_address(segment, offset);
    if (!one_run(offset, lin, count)) return {};
    return {memory_.get() + lin, count};
  }
  // The same for bytes the caller is about to store, in ascending order or (downward)
  // from the last; it counts as a write of all of them.
  std::span<u8> writable(u16 segment, u16 offset, u32 count, bool downward = false) {
    u32 lin = linear_address(segment, offset);
    if (!one_run(offset, lin, count)) return {};
    if (count != 0 && lin < watched_end_) [[unlikely]]
      note_vector_table_write(lin, count, downward);
    return {memory_.get() + lin, count};
  }
  // The host bytes of a record of size bytes at segment:offset when they lie in one run
  // and out of a watched vector table, so that its fields can be loaded and stored there
  // directly; null when the record wraps (or may be stored in the watched table) and each
  // field must go through the machine.
  u8 *record_bytes(u16 segment, u16 offset, u16 size) {
    u32 lin = linear_address(segment, offset);
    // one_run for a size below 64 KB, as two comparisons with constants when it is one.
    if (offset > 0x10000u - size || lin > memory_size - size || lin < watched_end_) return nullptr;
    u8 *bytes = memory_.get() + lin;
    if (!bytes) __builtin_unreachable();  // memory is mapped for the machine's lifetime
    return bytes;
  }
  // The host bytes of target memory, linear address 0 first, for code that computes
  // linear addresses and checks its runs itself (the loads and stores of C programs). A
  // store below vector_table_size must go through write8 and its kin, which watch it.
  u8 *host_memory() { return memory_.get(); }
  // The host byte at segment:offset. The bytes after it on the host are those of higher
  // linear addresses, then the zero guard: a bounded host scan from here must stop where
  // the target's offset or linear address wraps.
  const u8 *host_byte(u16 segment, u16 offset) const {
    return memory_.get() + linear_address(segment, offset);
  }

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

  // Throws the fault; the machine then counts as unwinding.
  [[noreturn]] void fault(fault_kind kind, u16 segment, u16 offset, std::string_view what);
  // For destructors, which never throw: the fault is raised at the next check; a fault
  // already waiting stays the one raised. `what` is a text that outlives the check (a
  // literal), so that deferring takes no memory.
  void defer_fault(fault_kind kind, u16 segment, u16 offset, std::string_view what) noexcept {
    if (!deferred_.waiting) deferred_ = {true, kind, segment, offset, what};
  }
  void check_deferred_fault() {
    if (deferred_.waiting) [[unlikely]]
      raise_deferred_fault();
  }
  // Drops a deferred fault of a process that a fault has already ended.
  void discard_deferred_fault() { deferred_ = {}; }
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
  // Target memory and its guard, zero-filled: a fresh mapping, whose pages the host hands
  // out on first use, or one that an ended machine on this thread left, its touched pages
  // cleared, so that a fresh machine costs neither a megabyte's writing nor a page fault
  // for each page a program touches again.
  struct memory_release {
    void operator()(u8 *bytes) const;
  };
  std::unique_ptr<u8[], memory_release> memory_;
  [[noreturn]] void raise_deferred_fault();

  template <class W>
  W read_word(u16 segment, u16 offset) const {
    u32 lin = linear_address(segment, offset);
    W value;
    if (one_run(offset, lin, sizeof(W))) [[likely]] {
      std::memcpy(&value, memory_.get() + lin, sizeof(W));
      return value;
    }
    value = 0;
    for (u16 i = 0; i < sizeof(W); ++i) {
      value = static_cast<W>(value | static_cast<W>(read8(segment, static_cast<u16>(offset + i)))
                                         << 8 * i);
    }
    return value;
  }
  template <class W>
  void write_word(u16 segment, u16 offset, W value) {
    u32 lin = linear_address(segment, offset);
    if (one_run(offset, lin, sizeof(W))) [[likely]] {
      if (lin < watched_end_) [[unlikely]]
        note_vector_table_write(lin, sizeof(W), false);
      std::memcpy(memory_.get() + lin, &value, sizeof(W));
      return;
    }
    for (u16 i = 0; i < sizeof(W); ++i) {
      write8(segment, static_cast<u16>(offset + i), static_cast<u8>(value >> 8 * i));
    }
  }
  // The block transfers split where the offset or the linear address wraps.
  void read_runs(u16 segment, u16 offset, std::span<u8> out) const;
  void write_runs(u16 segment, u16 offset, std::span<const u8> in);
  void fill_runs(u16 segment, u16 offset, u32 count, u8 value);

  // A write of count bytes from linear `first` that reaches below watched_end_.
  void note_vector_table_write(u32 first, u32 count, bool downward);

  // Writes below this linear address are looked at: the vector table's end while a
  // watch waits for its first write, else 0, so the write paths pay one comparison.
  u32 watched_end_ = 0;
  bool vector_table_written_ = false;
  bool fault_on_vector_table_write_ = false;
  std::function<void(registers &)> int21_;
  struct deferred_fault {
    bool waiting = false;
    fault_kind kind = fault_kind::invariant;
    u16 segment = 0, offset = 0;
    std::string_view what;
  } deferred_;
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
