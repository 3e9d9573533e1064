#include <morvane/platform/stack.h>

namespace morvane::platform {

void stack_frame::overflow() {
  registers &r = machine_.regs;
  machine_.fault(fault_kind::stack_overflow, r.ss, r.sp, "stack overflow");
}

void stack_frame::imbalance() noexcept {
  registers &r = machine_.regs;
  machine_.defer_fault(fault_kind::stack_imbalance, r.ss, r.sp, "stack imbalance");
}

}  // namespace morvane::platform
