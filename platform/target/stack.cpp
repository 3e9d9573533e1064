#include <morvane/platform/stack.h>

namespace morvane::platform {

void stack_frame::overflow(machine &m) {
  m.fault(fault_kind::stack_overflow, m.regs.ss, m.regs.sp, "stack overflow");
}

void stack_frame::imbalance(machine &m) noexcept {
  m.defer_fault(fault_kind::stack_imbalance, m.regs.ss, m.regs.sp, "stack imbalance");
}

}  // namespace morvane::platform
