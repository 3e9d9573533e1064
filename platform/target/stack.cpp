#include <morvane/platform/stack.h>

namespace morvane::platform {

void stack_frame::overflow(machine &m) {
  m.fault(fault_kind::stack_overflow, m.regs.ss, m.regs.sp, "stack overflow");
}

void stack_frame::pop_moved(machine &m, u16 segment, u16 sp_before) noexcept {
  registers &r = m.regs;
  if (!m.unwinding()) m.defer_fault(fault_kind::stack_imbalance, r.ss, r.sp, "stack imbalance");
  r.ss = segment;
  r.sp = sp_before;
}

}  // namespace morvane::platform
