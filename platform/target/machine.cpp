#include <sys/mman.h>
#include <unistd.h>

#include <morvane/platform/machine.h>

namespace morvane::platform {

namespace {

// Calls each(linear, done, run) for the runs of count bytes from segment:offset, split
// where the offset wraps at 64 KB or the linear address at 1 MiB, as a byte loop wraps.
template <class Each>
void for_each_run(u16 segment, u16 offset, std::size_t count, Each each) {
  std::size_t done = 0;
  while (done < count) {
    u16 off = static_cast<u16>(offset + done);
    u32 lin = linear_address(segment, off);
    std::size_t run = std::min<std::size_t>({count - done, 0x10000u - off, memory_size - lin});
    each(lin, done, run);
    done += run;
  }
}

machine_fault make_fault(fault_kind kind, u16 segment, u16 offset, std::string_view what) {
  std::string message(what);
  message += " at ";
  message += format_address(segment, offset);
  detail::unwinding_source = {nullptr, 0, true};
  return machine_fault{kind, segment, offset, std::move(message)};
}

}  // namespace

std::string fault_source_text() {
  const fault_source &at = detail::unwinding_source;
  if (at.wanted || !at.function) return "";
  return std::string(" in ") + at.function->name + " (" + at.function->file + ':' +
         std::to_string(at.line) + ')';
}

std::string format_address(u16 segment, u16 offset) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
  return text;
}

diagnostic_channel diagnostic_channel::host_stderr() {
  diagnostic_channel c;
  c.capturing_ = false;
  return c;
}

diagnostic_channel diagnostic_channel::capture() {
  return diagnostic_channel{};
}

void diagnostic_channel::write(std::string_view text) {
  if (capturing_) {
    captured_.append(text);
    return;
  }
  while (!text.empty()) {
    ssize_t n = ::write(2, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {

constexpr std::size_t mapping_size = memory_size + memory_guard;

// The mappings of machines that ended on this thread, cleared to zero, for the next
// machines: their pages are already the process's, so that a program's first touch of a
// page costs no host page fault (a few microseconds each on a virtual host), and clearing
// a megabyte costs less than the faults of a typical run. Plain data, so that a machine
// released during the thread's exit finds it usable; what it holds then goes with the
// process.
struct kept_mappings {
  static constexpr std::size_t capacity = 2;
  u8 *free[capacity];
  std::size_t count;
};
thread_local kept_mappings kept{};

u8 *map_memory() {
  if (kept.count != 0) return kept.free[--kept.count];
  void *bytes =
      ::mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) throw std::bad_alloc();
  return static_cast<u8 *>(bytes);
}

}  // namespace

void machine::memory_release::operator()(u8 *bytes) const {
  if (kept.count < kept_mappings::capacity) {
    // Only the pages the machine touched can hold anything but zeros: resident ones are
    // cleared in place; a run that is not resident (never touched, or swapped out) is
    // given back to the host, which maps zeros there again.
    constexpr std::size_t page = 4096;
    constexpr std::size_t pages = (mapping_size + page - 1) / page;
    unsigned char resident[pages];
    if (static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) == page &&
        ::mincore(bytes, mapping_size, resident) == 0) {
      for (std::size_t i = 0; i < pages;) {
        std::size_t end = i + 1;
        while (end < pages && (resident[end] & 1) == (resident[i] & 1)) ++end;
        std::size_t length = std::min(end * page, mapping_size) - i * page;
        if (resident[i] & 1)
          std::memset(bytes + i * page, 0, length);
        else if (::madvise(bytes + i * page, length, MADV_DONTNEED) != 0)
          std::memset(bytes + i * page, 0, length);
        i = end;
      }
    } else {
      std::memset(bytes, 0, mapping_size);
    }
    kept.free[kept.count++] = bytes;
    return;
  }
  ::munmap(bytes, mapping_size);
}

machine::machine(diagnostic_channel channel)
    : memory_(map_memory()), diagnostics_(std::move(channel)) {}

void machine::read_runs(u16 segment, u16 offset, std::span<u8> out) const {
  for_each_run(segment, offset, out.size(), [&](u32 lin, std::size_t done, std::size_t run) {
    std::memcpy(out.data() + done, memory_.get() + lin, run);
  });
}

// A run lies within [0, 1 MiB): it reaches the vector table only when it starts there.
void machine::write_runs(u16 segment, u16 offset, std::span<const u8> in) {
  for_each_run(segment, offset, in.size(), [&](u32 lin, std::size_t done, std::size_t run) {
    if (lin < watched_end_) note_vector_table_write(lin, static_cast<u32>(run), false);
    std::memcpy(memory_.get() + lin, in.data() + done, run);
  });
}

void machine::fill_runs(u16 segment, u16 offset, u32 count, u8 value) {
  for_each_run(segment, offset, count, [&](u32 lin, std::size_t, std::size_t run) {
    if (lin < watched_end_) note_vector_table_write(lin, static_cast<u32>(run), false);
    std::memset(memory_.get() + lin, value, run);
  });
}

void machine::watch_vector_table(bool fault_at_once) {
  vector_table_written_ = false;
  fault_on_vector_table_write_ = fault_at_once;
  watched_end_ = vector_table_size;
}

void machine::note_vector_table_write(u32 first, u32 count, bool downward) {
  if (fault_on_vector_table_write_) {
    // The first byte the write stores in the table: its lowest, or its highest there
    // when the bytes go from the last down.
    u32 at = downward ? std::min(first + count, vector_table_size) - 1 : first;
    fault(fault_kind::null_pointer_assignment, 0, static_cast<u16>(at), "null pointer assignment");
  }
  vector_table_written_ = true;
  watched_end_ = 0;  // recorded once: later writes need not be looked at
}

void machine::interrupt_21h() {
  check_deferred_fault();
  if (!int21_) fault(fault_kind::invariant, regs.cs, 0, "interrupt 21h with no DOS");
  registers r = regs;
  int21_(r);
  regs = r;
}

void machine::fault(fault_kind kind, u16 segment, u16 offset, std::string_view what) {
  machine_fault f = make_fault(kind, segment, offset, what);
  unwinding_ = true;
  throw f;
}

void machine::end_process(u8 exit_code) {
  unwinding_ = true;
  throw process_ended{exit_code};
}

void machine::raise_deferred_fault() {
  deferred_fault d = deferred_;
  deferred_ = {};
  fault(d.kind, d.segment, d.offset, d.what);
}

// No machine to name an address on: this is a host programming error.
void detail::no_active_machine() {
  throw make_fault(fault_kind::no_active_machine, 0, 0, "memory access with no active machine");
}

// The model keeps no instruction pointer: the fault names the running code segment.
void divide_overflow_fault() {
  machine &m = active_machine();
  m.fault(fault_kind::divide_overflow, m.regs.cs, 0, "divide overflow");
}

}  // namespace morvane::platform
