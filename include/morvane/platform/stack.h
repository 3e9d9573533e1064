// The program's stack in target memory: frames pushed and popped by RAII.
#pragma once

#include <morvane/platform/far_ptr.h>
#include <morvane/platform/machine.h>

namespace morvane::platform {

// Takes bytes from the stack (SS:SP moves down) for the frame's lifetime. The stack's
// bottom is offset 0 of SS: a push that would go below it is a stack fault. A frame
// that finds SP not where it left it reports a stack imbalance at the next check.
class stack_frame {
 public:
  explicit stack_frame(u16 bytes) : stack_frame(active_machine(), bytes) {}
  stack_frame(machine &m, u16 bytes) : machine_(m), size_(bytes) {
    machine_.check_deferred_fault();
    registers &r = machine_.regs;
    if (r.sp < bytes) [[unlikely]]
      overflow(machine_);
    segment_ = r.ss;
    r.sp = static_cast<u16>(r.sp - bytes);
    sp_after_ = r.sp;
  }
  ~stack_frame() {
    registers &r = machine_.regs;
    auto sp_before = static_cast<u16>(sp_after_ + size_);
    if (r.sp != sp_after_ || r.ss != segment_) [[unlikely]] {
      // While a fault or a process end unwinds, frames only give their bytes back.
      if (!machine_.unwinding())
        machine_.defer_fault(fault_kind::stack_imbalance, r.ss, r.sp, "stack imbalance");
      r.ss = segment_;
    }
    r.sp = sp_before;
  }
  stack_frame(const stack_frame &) = delete;
  stack_frame &operator=(const stack_frame &) = delete;

  far_ptr<u8> base() const { return far_ptr<u8>(segment_, sp_after_); }

  // What the frame's end and a new frame of the same size at once after it do, when
  // nothing runs between them: an SP or SS not where the frame left it is the imbalance
  // that the end reports (raised at the next check), and the registers are put back
  // where the frame put them. The room was there before, so it is there again.
  void renew() {
    const registers &r = machine_.regs;
    // SS and SP side by side, as one comparison (GCC loads the two words at once).
    if ((r.ss | static_cast<u32>(r.sp) << 16) != (segment_ | static_cast<u32>(sp_after_) << 16))
        [[unlikely]]
      renew_unbalanced(machine_, segment_, sp_after_);
  }

  // The fault of a push with no room. Out of line and never given the frame itself, so
  // that a frame can live in registers.
  [[noreturn]] static void overflow(machine &m);

 private:
  // Given the frame's fields, not the frame, so that a frame can live in registers.
  static void renew_unbalanced(machine &m, u16 segment, u16 sp_after) noexcept;

  machine &machine_;
  u16 size_;
  u16 segment_;
  u16 sp_after_;
};

// The return address that a far call leaves on the stack: every library entry point
// and every call through a far function pointer holds one for its duration.
class return_address {
 public:
  return_address() : frame_(4) {}
  explicit return_address(machine &m) : frame_(m, 4) {}

 private:
  stack_frame frame_;
};

// The return address of a library entry point, or of a path of one, that calls no other
// entry point and runs no target code until it returns (the string functions, the common
// cases of fputc and fgetc): it takes its 4 bytes as a frame does, faulting where a frame
// would (a stack without room for them, a fault deferred by a destructor), but as nothing
// can look at SP or move it before it returns, SP need not move; there is no imbalance to
// find either.
class leaf_return_address {
 public:
  explicit leaf_return_address(machine &m) {
    m.check_deferred_fault();
    if (m.regs.sp < 4) [[unlikely]]
      stack_frame::overflow(m);
  }
  leaf_return_address(const leaf_return_address &) = delete;
  leaf_return_address &operator=(const leaf_return_address &) = delete;
};

// A local variable whose far address is handed on: it lives on the target stack.
template <class T>
class stack_local {
 public:
  stack_local() : frame_(target_size_v<T>) {
    active_machine().fill(frame_.base().segment, frame_.base().offset, target_size_v<T>, 0);
  }
  explicit stack_local(T initial) : stack_local() { value() = initial; }

  far_ptr<T> address() const { return far_cast<T>(frame_.base()); }
  auto value() const { return *address(); }
  T get() const requires(!std::is_array_v<T>) { return value(); }

 private:
  stack_frame frame_;
};

// A block of bytes on the target stack (a local buffer whose address is passed on).
class stack_buffer {
 public:
  explicit stack_buffer(u16 bytes) : frame_(bytes) {}
  template <class T = char>
  far_ptr<T> address() const {
    return far_cast<T>(frame_.base());
  }

 private:
  stack_frame frame_;
};

}  // namespace morvane::platform
