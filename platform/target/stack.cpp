/*
 * Raises the stack overflow fault, naming the current SS:SP.
 */
#include <morvane/platform/stack.h>

namespace morvane::platform {

void stack_frame::overflow(machine &m) {
  m.fault(fault_kind::stack_overflow, m.regs.ss, m.regs.sp, "stack overflow");
}

}  // namespace morvane::platform
