#include <morvane/platform/stack.h>

namespace morvane::platform {

stack_frame::stack_frame(u16 bytes)
    : machine_(active_machine()), size_(bytes), uncaught_(std::uncaught_exceptions()) {
  machine_.check_deferred_fault();
  registers &r = machine_.regs;
  if (r.sp < bytes) machine_.fault(fault_kind::stack_overflow, r.ss, r.sp, "stack overflow");
  segment_ = r.ss;
  r.sp = static_cast<u16>(r.sp - bytes);
  sp_after_ = r.sp;
}

stack_frame::~stack_frame() {
  registers &r = machine_.regs;
  // While a fault or a process end unwinds, frames only give their bytes back.
  if (std::uncaught_exceptions() == uncaught_ && (r.sp != sp_after_ || r.ss != segment_)) {
    machine_.defer_fault(fault_kind::stack_imbalance, r.ss, r.sp, "stack imbalance");
  }
  r.ss = segment_;
  r.sp = static_cast<u16>(sp_after_ + size_);
}

}  // namespace morvane::platform
