// Code addresses: far function pointers into the program's code segment.
#pragma once

#include <morvane/platform/far_ptr.h>
#include <morvane/platform/stack.h>

namespace morvane::platform {

// Offset of the first function address in a code segment, and the distance between two.
// The bytes below hold the words that the DOS service layer keeps in its code segment.
inline constexpr u16 code_entries_offset = 0x0040;
inline constexpr u16 code_entry_size = 4;

template <class Sig>
struct signature_tag {
  static constexpr char id = 0;
};

struct code_entry {
  std::string name;
  void (*host)();
  const void *signature;
};

namespace detail {
// The registry's entries in address order, once the first lookup has fixed it.
struct code_table {
  const code_entry *const *entries = nullptr;
  const u16 *rank_of_registration = nullptr;
  u16 count = 0;
};
inline code_table frozen_code_table;
}  // namespace detail

// Every function whose address a program takes, in one immutable table. Entries are
// ordered by name, so each function's address is the same in every run and every
// program, whatever order they were first used in.
class code_registry {
 public:
  static u16 add(code_entry entry);
  // The code-segment offset of a registered function. Inline: a program takes a
  // function's address as often as it passes it (a comparison to every bsearch).
  static u16 address_of(u16 registration) {
    if (!detail::frozen_code_table.entries) [[unlikely]]
      freeze();
    return static_cast<u16>(code_entries_offset +
                            detail::frozen_code_table.rank_of_registration[registration] *
                                code_entry_size);
  }
  // The entry at a code-segment offset, or null when the offset names no function. Inline:
  // every far call looks its address up.
  static const code_entry *at(u16 offset) {
    if (!detail::frozen_code_table.entries) [[unlikely]]
      freeze();
    auto from_first = static_cast<u16>(offset - code_entries_offset);
    if (offset < code_entries_offset || from_first % code_entry_size != 0) return nullptr;
    u16 rank = from_first / code_entry_size;
    if (rank >= detail::frozen_code_table.count) return nullptr;
    return detail::frozen_code_table.entries[rank];
  }
  static u16 count();

 private:
  // Fixes the address order (at the first lookup) and publishes it in frozen_code_table.
  static void freeze();
};

template <auto F>
std::string_view code_name() {
  return __PRETTY_FUNCTION__;
}

template <class Sig>
struct far_fn;

template <class R, class... A>
struct far_fn<R(A...)> {
  u16 offset = 0;
  u16 segment = 0;

  constexpr far_fn() = default;
  constexpr far_fn(std::nullptr_t) {}
  constexpr far_fn(u16 seg, u16 off) : offset(off), segment(seg) {}

  constexpr bool is_null() const { return offset == 0 && segment == 0; }
  constexpr explicit operator bool() const { return !is_null(); }
  friend constexpr bool operator==(far_fn a, far_fn b) {
    return a.offset == b.offset && a.segment == b.segment;
  }
  friend constexpr bool operator==(far_fn a, std::nullptr_t) { return a.is_null(); }

  using host_function = R (*)(A...);

  // What a far call checks before it calls: the address (not null, naming a function of
  // the running program's code segment) and the signature. Gives the host function, or
  // faults as the call would.
  host_function resolve(machine &m) const {
    if (is_null())
      m.fault(fault_kind::bad_call, segment, offset, "call through a null function pointer");
    const code_entry *e = segment == m.process.code_segment ? code_registry::at(offset) : nullptr;
    if (!e)
      m.fault(fault_kind::bad_call, segment, offset, "call to an address that names no function");
    if (e->signature != &signature_tag<R(A...)>::id) {
      m.fault(fault_kind::bad_call, segment, offset, "call with the wrong signature");
    }
    return reinterpret_cast<host_function>(e->host);
  }

  // A far call: checks the address and the signature, and holds a return address on
  // the stack while the function runs.
  R operator()(A... args) const {
    machine &m = active_machine();
    host_function f = resolve(m);
    return_address ra(m);
    return f(args...);
  }
};

// Repeated far calls through one pointer, as a loop makes them (the comparisons of qsort
// and bsearch): the address and signature are checked at the first call, which faults
// where a far call would, and the host function is kept for the calls after it. Each call
// holds its return address on the stack, as every far call does. The pointer must not
// change between the calls; the running program must stay the same.
template <class Sig>
class far_calls;

template <class R, class... A>
class far_calls<R(A...)> {
 public:
  explicit far_calls(far_fn<R(A...)> f) : machine_(active_machine()), target_(f) {}

  R operator()(A... args) {
    if (!host_) [[unlikely]]
      host_ = target_.resolve(machine_);
    return_address ra(machine_);
    return host_(args...);
  }

 private:
  machine &machine_;
  far_fn<R(A...)> target_;
  typename far_fn<R(A...)>::host_function host_ = nullptr;
};

// Far calls through one pointer from a loop that takes nothing else from the stack while
// it makes them (bsearch's comparisons). Made just before the first call: checks the
// address and the signature as that call does, faulting where it would, then takes the
// call's return address from the stack. Each call then finds a fault that an earlier one
// left deferred, as a new frame does, and checks on its return that the stack is as it
// left it, as a frame's end does; between the calls no one can look at SP, so the return
// address stays where it is instead of being given back and taken again.
template <class Sig>
class far_calls_in_loop;

template <class R, class... A>
class far_calls_in_loop<R(A...)> {
 public:
  far_calls_in_loop(machine &m, far_fn<R(A...)> f)
      : machine_(m), host_(f.resolve(m)), return_address_(m, 4) {}

  R operator()(A... args) {
    machine_.check_deferred_fault();
    R result = host_(args...);
    return_address_.renew();
    return result;
  }

 private:
  machine &machine_;
  typename far_fn<R(A...)>::host_function host_;
  stack_frame return_address_;
};

template <class Sig>
struct target_traits<far_fn<Sig>> : far_address_traits<far_fn<Sig>> {};

template <class T>
struct function_signature;
template <class R, class... A>
struct function_signature<R (*)(A...)> {
  using type = R(A...);
};

template <auto F>
inline const u16 code_registration = code_registry::add(code_entry{
    std::string(code_name<F>()), reinterpret_cast<void (*)()>(F),
    &signature_tag<typename function_signature<decltype(F)>::type>::id});

// The far address of function F in the running program's code segment:
// atexit(far_function<cleanup>).
template <auto F>
struct code_ref {
  using signature = typename function_signature<decltype(F)>::type;
  operator far_fn<signature>() const {
    return far_fn<signature>(active_machine().process.code_segment,
                             code_registry::address_of(code_registration<F>));
  }
};

template <auto F>
inline constexpr code_ref<F> far_function{};

}  // namespace morvane::platform
