/*
 * Raises a stack overflow at once but defers an imbalance, because renew_unbalanced is noexcept
 * and a throw there would terminate the program.
 */
#include <morvane/platform/stack.h>

namespace morvane::platform {

void stack_frame::overflow(machine &m) {
  m.fault(fault_kind::stack_overflow, m.regs.ss, m.regs.sp, "stack overflow");
}

void stack_frame::renew_unbalanced(machine &m, u16 segment, u16 sp_after) noexcept {
  registers &r = m.regs;
  if (!m.unwinding()) m.defer_fault(fault_kind::stack_imbalance, r.ss, r.sp, "stack imbalance");
  r.ss = segment;
  r.sp = sp_after;
}

}  // namespace morvane::platform
