// The out-of-line parts of the runtime of programs translated from C: what their
// loads, stores and frames call rarely, or must not see the inside of.
#include <morvane/c_program.h>

namespace morvane::c_rt {

u8 *running_memory() noexcept {
  return platform::active_machine().host_memory();
}

u16 running_data_segment() noexcept {
  return platform::active_machine().regs.ds;
}

void stack_overflow(platform::machine &m, const function_info &info) {
  // The function entered names the fault, at its definition's line: the first to see the
  // fault unwind, before its caller's frame.
  struct entered {
    const function_info &info;
    ~entered() { platform::note_fault_source(info.where, info.line); }
  } function{info};
  m.fault(platform::fault_kind::stack_overflow, m.regs.ss, m.regs.sp, "stack overflow");
}

void stack_moved(platform::machine &m, u16 segment) {
  if (!m.unwinding())
    m.defer_fault(platform::fault_kind::stack_imbalance, m.regs.ss, m.regs.sp, "stack imbalance");
  m.regs.ss = segment;
}

}  // namespace morvane::c_rt
