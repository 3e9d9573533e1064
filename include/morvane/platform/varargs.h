// Variadic calls: arguments pushed on the target stack in target form, taken with va_arg.
#pragma once

#include <morvane/platform/far_ptr.h>
#include <morvane/platform/stack.h>

namespace morvane::platform {

template <class Sig>
struct far_fn;

template <class T>
struct is_far_pointer : std::false_type {};
template <class U>
struct is_far_pointer<far_ptr<U>> : std::true_type {};
template <class S>
struct is_far_pointer<far_fn<S>> : std::true_type {};

template <class T>
struct is_target_reference : std::false_type {};
template <class T>
struct is_target_reference<ref<T>> : std::true_type {};

// What a 16-bit large-model compiler passes after C's default promotions:
// 2 bytes for the int class, 4 for long and every far pointer, 8 for float and double.
// An lvalue in target memory (errno, argv[i], a record field) passes its value.
template <class T>
inline constexpr u16 pushed_size_v = [] {
  using U = std::remove_cvref_t<T>;
  if constexpr (is_target_reference<U>::value) {
    return pushed_size_v<typename U::value_type>;
  } else if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, char> ||
                       std::is_same_v<U, signed char> || std::is_same_v<U, unsigned char> ||
                       std::is_same_v<U, short> || std::is_same_v<U, unsigned short> ||
                       std::is_same_v<U, int> || std::is_same_v<U, unsigned>) {
    return u16{2};
  } else if constexpr (is_target_long_v<U> || std::is_same_v<U, long> ||
                       std::is_same_v<U, unsigned long> || is_far_pointer<U>::value) {
    return u16{4};
  } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
    return u16{8};
  } else {
    return u16{0};
  }
}();

// The closed list of types a variadic entry point accepts; anything else (host
// pointers, long long, nullptr, class types) does not compile.
template <class T>
concept variadic_argument = (pushed_size_v<T> != 0);

template <class T>
void push_argument(machine &m, u16 seg, u16 off, const T &v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (is_target_reference<U>::value) {
    push_argument(m, seg, off, v.get());
  } else if constexpr (pushed_size_v<U> == 2) {
    m.write16(seg, off, static_cast<u16>(v));  // modulo 2^16
  } else if constexpr (std::is_integral_v<U>) {
    m.write32(seg, off, static_cast<u32>(v));  // modulo 2^32
  } else if constexpr (std::is_floating_point_v<U>) {
    target_traits<double>::store(m, seg, off, static_cast<double>(v));
  } else {
    target_traits<U>::store(m, seg, off, v);  // a target long or a far pointer
  }
}

// C's va_list: a far pointer into the stack at the next argument to take.
struct va_list {
  far_ptr<u8> next;
};

// What a far variadic function receives: its fixed arguments (of the pushed sizes
// given) and the rest after them, all pushed on the target stack, from the first one.
template <u16... Sizes>
struct variadic_args {
  va_list at;
};

// Takes the next argument as type T, reading exactly the bytes that T occupies when
// passed: a format that names the wrong type reads the wrong bytes, as on the target.
template <class T>
T va_take(va_list &ap) {
  using U = std::remove_cvref_t<T>;
  static_assert(variadic_argument<U>, "va_arg of a type that is never passed");
  machine &m = active_machine();
  u16 seg = ap.next.segment, off = ap.next.offset;
  ap.next += pushed_size_v<U>;
  if constexpr (pushed_size_v<U> == 2) {
    u16 raw = m.read16(seg, off);
    if constexpr (std::is_signed_v<U>) {
      return static_cast<U>(static_cast<i16>(raw));
    } else {
      return static_cast<U>(raw);
    }
  } else if constexpr (std::is_integral_v<U>) {
    u32 raw = m.read32(seg, off);
    if constexpr (std::is_signed_v<U>) {
      return static_cast<U>(static_cast<i32>(raw));
    } else {
      return static_cast<U>(raw);
    }
  } else if constexpr (std::is_floating_point_v<U>) {
    return static_cast<U>(target_traits<double>::load(m, seg, off));
  } else {
    return target_traits<U>::load(m, seg, off);  // a target long or a far pointer
  }
}

// True for a type a variadic entry point takes; otherwise the compiler stops with a
// short message (and names the type in its "required from" notes).
template <class T>
constexpr bool passable_variadic_argument() {
  static_assert(variadic_argument<T>,
                "a variadic argument must be what a 16-bit C caller passes: an integer, a "
                "t_long, a far pointer or a double; never a host pointer, long long, nullptr "
                "or a class (a literal is \"text\"_far)");
  return variadic_argument<T>;
}

// The arguments of one variadic call, pushed for the call's duration; the first
// variadic argument lies at the lowest address.
template <variadic_argument... A>
class variadic_frame {
 public:
  explicit variadic_frame(const A &...args) : frame_((u16{0} + ... + pushed_size_v<A>)) {
    if constexpr (sizeof...(A) > 0) {
      machine &m = active_machine();
      u16 seg = frame_.base().segment;
      u16 off = frame_.base().offset;
      ((push_argument(m, seg, off, args), off = static_cast<u16>(off + pushed_size_v<A>)), ...);
    }
  }
  va_list list() const { return va_list{frame_.base()}; }

 private:
  stack_frame frame_;
};

// A call of a variadic entry point: pushes the arguments as a C caller would, holds the
// callee's return address, and hands `callee` a va_list over the arguments.
template <class Callee, class... A>
auto call_variadic(Callee callee, const A &...args) {
  if constexpr ((passable_variadic_argument<A>() && ...)) {
    variadic_frame<A...> frame(args...);
    return_address ra;
    return callee(frame.list());
  } else {
    return callee(va_list{});  // never compiled: an argument above failed to pass
  }
}

}  // namespace morvane::platform
