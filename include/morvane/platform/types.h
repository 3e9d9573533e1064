// Scalar types of the 16-bit large-model target.
#pragma once

#include <morvane/platform/host_headers.h>

// The target's char is signed; library code uses the host's char for it.
static_assert(std::is_signed_v<char>, "the target's char is signed: build with -fsigned-char");

namespace morvane::platform {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;

// Target int, unsigned, size_t and ptrdiff_t are 16 bits wide.
using t_int = std::int16_t;
using t_unsigned = std::uint16_t;
using t_size = std::uint16_t;
using t_ptrdiff = std::int16_t;
// The target's wide character is one byte; wchar_t is a C++ keyword.
using t_wchar = char;

// A division by zero stops the running machine with a divide-overflow fault.
[[noreturn]] void divide_overflow_fault();

// Target long and unsigned long: 32 bits, two's complement, wrapping. Class types, so
// that overload resolution and the variadic marshalling never take them for an int.
template <class Rep>
struct target_long_type {
  static_assert(std::is_same_v<Rep, i32> || std::is_same_v<Rep, u32>);
  u32 bits = 0;

  constexpr target_long_type() = default;
  template <class I>
  requires std::is_integral_v<I>
  constexpr target_long_type(I v) : bits(static_cast<u32>(v)) {}
  template <class R>
  constexpr explicit target_long_type(target_long_type<R> other) : bits(other.bits) {}

  constexpr Rep value() const { return static_cast<Rep>(bits); }
  constexpr explicit operator Rep() const { return value(); }
  template <class I>
  requires std::is_integral_v<I>
  constexpr explicit operator I() const { return static_cast<I>(value()); }

  friend constexpr target_long_type operator+(target_long_type a, target_long_type b) {
    return from_bits(a.bits + b.bits);
  }
  friend constexpr target_long_type operator-(target_long_type a, target_long_type b) {
    return from_bits(a.bits - b.bits);
  }
  friend constexpr target_long_type operator*(target_long_type a, target_long_type b) {
    return from_bits(a.bits * b.bits);  // u32 * u32 is computed in u32: wraps, no UB
  }
  // Quotients truncate toward zero, remainders take the numerator's sign; the one
  // quotient that does not fit, -2^31 / -1, wraps to -2^31 with remainder 0.
  friend constexpr target_long_type operator/(target_long_type a, target_long_type b) {
    if (b.bits == 0) divide_overflow_fault();
    if constexpr (std::is_signed_v<Rep>) {
      if (b.value() == -1) return -a;
      return target_long_type(a.value() / b.value());
    } else {
      return from_bits(a.bits / b.bits);
    }
  }
  friend constexpr target_long_type operator%(target_long_type a, target_long_type b) {
    if (b.bits == 0) divide_overflow_fault();
    if constexpr (std::is_signed_v<Rep>) {
      if (b.value() == -1) return target_long_type();
      return target_long_type(a.value() % b.value());
    } else {
      return from_bits(a.bits % b.bits);
    }
  }
  friend constexpr target_long_type operator-(target_long_type a) { return from_bits(0u - a.bits); }
  friend constexpr target_long_type operator&(target_long_type a, target_long_type b) {
    return from_bits(a.bits & b.bits);
  }
  friend constexpr target_long_type operator|(target_long_type a, target_long_type b) {
    return from_bits(a.bits | b.bits);
  }
  friend constexpr target_long_type operator^(target_long_type a, target_long_type b) {
    return from_bits(a.bits ^ b.bits);
  }
  friend constexpr target_long_type operator~(target_long_type a) { return from_bits(~a.bits); }
  friend constexpr target_long_type operator<<(target_long_type a, int n) {
    return from_bits(a.bits << (n & 31));
  }
  friend constexpr target_long_type operator>>(target_long_type a, int n) {
    if constexpr (std::is_signed_v<Rep>) {
      return target_long_type(static_cast<i32>(a.value() >> (n & 31)));
    } else {
      return from_bits(a.bits >> (n & 31));
    }
  }
  friend constexpr bool operator==(target_long_type a, target_long_type b) {
    return a.bits == b.bits;
  }
  friend constexpr auto operator<=>(target_long_type a, target_long_type b) {
    return a.value() <=> b.value();
  }
  constexpr target_long_type &operator+=(target_long_type o) { return *this = *this + o; }
  constexpr target_long_type &operator-=(target_long_type o) { return *this = *this - o; }
  constexpr target_long_type &operator*=(target_long_type o) { return *this = *this * o; }
  constexpr target_long_type &operator/=(target_long_type o) { return *this = *this / o; }
  constexpr target_long_type &operator%=(target_long_type o) { return *this = *this % o; }

  static constexpr target_long_type from_bits(u32 b) {
    target_long_type r;
    r.bits = b;
    return r;
  }
};

using t_long = target_long_type<i32>;
using t_ulong = target_long_type<u32>;

template <class T>
inline constexpr bool is_target_long_v = std::is_same_v<T, t_long> || std::is_same_v<T, t_ulong>;

}  // namespace morvane::platform
