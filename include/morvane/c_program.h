// What the C++ that morvane-cc makes of a C program is written against: C's values in
// their target widths, C's arithmetic on them as a 16-bit compiler's code computes it,
// far pointers as plain segment:offset values, loads and stores in target memory, one
// target frame per C call, far calls by the pushed form of their arguments, and the
// bridge to the library's C++ entry points.
#pragma once

#include <morvane/platform/dos.h>
#include <morvane/platform/static_image.h>
#include <morvane/ctype.h>
#include <morvane/errno.h>
#include <morvane/program.h>
#include <morvane/signal.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>

namespace morvane::c_rt {

using platform::far_fn;
using platform::far_ptr;
using platform::i16;
using platform::i32;
using platform::i8;
using platform::t_long;
using platform::t_ulong;
using platform::u16;
using platform::u32;
using platform::u8;

// A C pointer, to an object or to a function: a far address that converts to whatever
// far pointer or far function pointer the library's entry points take.
struct ptr {
  u16 off = 0;
  u16 seg = 0;

  constexpr ptr() = default;
  constexpr ptr(u16 segment, u16 offset) : off(offset), seg(segment) {}
  template <class T>
  constexpr ptr(far_ptr<T> p) : off(p.offset), seg(p.segment) {}
  template <class S>
  constexpr ptr(far_fn<S> f) : off(f.offset), seg(f.segment) {}
  template <class T>
  constexpr operator far_ptr<T>() const {
    return far_ptr<T>(seg, off);
  }
  template <class S>
  constexpr operator far_fn<S>() const {
    return far_fn<S>(seg, off);
  }
  operator platform::va_list() const { return platform::va_list{far_ptr<u8>(seg, off)}; }

  static constexpr ptr from_bits(u32 bits) {
    return ptr(static_cast<u16>(bits >> 16), static_cast<u16>(bits));
  }
  constexpr u32 bits() const { return static_cast<u32>(seg) << 16 | off; }
  constexpr bool is_null() const { return off == 0 && seg == 0; }
};

// A struct or union passed or returned by value: its bytes.
template <u16 N>
struct blob {
  std::array<u8, N> bytes;
};

template <class T>
inline constexpr bool is_blob_v = false;
template <u16 N>
inline constexpr bool is_blob_v<blob<N>> = true;

// ---- Loads and stores in target memory -------------------------------------------

// Where the running program's memory lies on the host, and its data segment. Neither
// changes while a function of a C program runs: the machine is active from before the
// program starts to its end, and between any two statements DS is the program's (a
// library call that changes it, as exec does, puts it back). So the compiler may take
// them once in a function however many stores into target memory follow, each of which
// (a byte store) could otherwise have changed anything: the functions are
// [[gnu::const]], defined out of sight so that their calls are what the compiler sees,
// and noexcept so that a loop takes them before it starts (C code runs only in an
// active machine: with none they end the host process). Stores and static addresses
// take them so; loads read the memory inline, since loads with no store between them
// share one read, and a call costs a function of a few loads more than it saves.
[[gnu::const]] u8 *running_memory() noexcept;
[[gnu::const]] u16 running_data_segment() noexcept;

// The bits of a scalar in target memory, as wide as it is there.
template <class T>
using stored_bits =
    std::conditional_t<sizeof(T) == 1, u8,
                       std::conditional_t<sizeof(T) == 2, u16,
                                          std::conditional_t<sizeof(T) == 4, u32, std::uint64_t>>>;

template <class T>
[[gnu::always_inline]] inline stored_bits<T> bits_of(T v) {
  if constexpr (std::is_same_v<T, ptr>) {
    return v.bits();
  } else if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<stored_bits<T>>(v);
  } else {
    return static_cast<stored_bits<T>>(v);
  }
}
template <class T>
[[gnu::always_inline]] inline T value_of(stored_bits<T> b) {
  if constexpr (std::is_same_v<T, ptr>) {
    return ptr::from_bits(b);
  } else if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<T>(b);
  } else {
    return static_cast<T>(b);
  }
}

// The machine's own word loops, for a scalar that wraps at 64 KB or 1 MiB.
template <class B>
[[gnu::noinline]] B load_wrapping(u16 segment, u16 offset) {
  platform::machine &m = platform::active_machine();
  if constexpr (sizeof(B) == 2) {
    return m.read16(segment, offset);
  } else if constexpr (sizeof(B) == 4) {
    return m.read32(segment, offset);
  } else {
    return m.read32(segment, offset) |
           static_cast<std::uint64_t>(m.read32(segment, static_cast<u16>(offset + 4))) << 32;
  }
}
// The machine's stores, for a scalar in the interrupt vector table (which the machine
// may watch) or one that wraps.
template <class B>
[[gnu::noinline]] void store_through_machine(u16 segment, u16 offset, B bits) {
  platform::machine &m = platform::active_machine();
  if constexpr (sizeof(B) == 1) {
    m.write8(segment, offset, bits);
  } else if constexpr (sizeof(B) == 2) {
    m.write16(segment, offset, bits);
  } else if constexpr (sizeof(B) == 4) {
    m.write32(segment, offset, bits);
  } else {
    m.write32(segment, offset, static_cast<u32>(bits));
    m.write32(segment, static_cast<u16>(offset + 4), static_cast<u32>(bits >> 32));
  }
}

template <class T>
[[gnu::always_inline]] inline T ld(ptr p) {
  if constexpr (is_blob_v<T>) {
    T b;
    platform::active_machine().read_block(p.seg, p.off, b.bytes);
    return b;
  } else {
    using B = stored_bits<T>;
    // Read inline: loads with no store between them share one read of it.
    u8 *memory = platform::active_machine().host_memory();
    u32 lin = platform::linear_address(p.seg, p.off);
    B bits;
    if (platform::machine::one_run(p.off, lin, sizeof(B))) [[likely]] {
      std::memcpy(&bits, memory + lin, sizeof(B));
    } else {
      bits = load_wrapping<B>(p.seg, p.off);
    }
    return value_of<T>(bits);
  }
}

template <class T>
[[gnu::always_inline]] inline T st(ptr p, T v) {
  if constexpr (is_blob_v<T>) {
    platform::active_machine().write_block(p.seg, p.off, v.bytes);
  } else {
    using B = stored_bits<T>;
    B bits = bits_of(v);
    u8 *memory = running_memory();
    u32 lin = platform::linear_address(p.seg, p.off);
    if (lin >= platform::vector_table_size && platform::machine::one_run(p.off, lin, sizeof(B)))
        [[likely]] {
      std::memcpy(memory + lin, &bits, sizeof(B));
    } else {
      store_through_machine<B>(p.seg, p.off, bits);
    }
  }
  return v;
}

// Struct assignment: n bytes from src to dst, as memmove moves them.
inline ptr copy(ptr dst, ptr src, u16 n) {
  if (n == 0 || (dst.seg == src.seg && dst.off == src.off)) return dst;
  u32 to = platform::linear_address(dst.seg, dst.off),
      from = platform::linear_address(src.seg, src.off);
  if (to >= platform::vector_table_size && platform::machine::one_run(dst.off, to, n) &&
      platform::machine::one_run(src.off, from, n)) [[likely]] {
    u8 *memory = running_memory();
    std::memmove(memory + to, memory + from, n);
    return dst;
  }
  platform::machine &m = platform::active_machine();
  std::vector<u8> bytes(n);
  m.read_block(src.seg, src.off, bytes);
  m.write_block(dst.seg, dst.off, bytes);
  return dst;
}

// Zeroes n bytes (an aggregate's members that its initialiser leaves out).
inline void zero(ptr p, u16 n) {
  platform::active_machine().fill(p.seg, p.off, n, 0);
}

// Bytes of an initialiser laid down at once (a char array from a string literal).
inline void put_bytes(ptr p, std::string_view bytes) {
  platform::active_machine().write_block(
      p.seg, p.off, std::span<const u8>(reinterpret_cast<const u8 *>(bytes.data()), bytes.size()));
}

// Bit-fields: `width` bits from bit `shift` of the 16-bit unit at p, signed or not.
template <class T>
inline T ld_bits(ptr p, unsigned shift, unsigned width) {
  u16 unit = ld<u16>(p);
  u16 field = static_cast<u16>((unit >> shift) & ((1u << width) - 1));
  if constexpr (std::is_signed_v<T>) {
    if (width < 16 && (field & (1u << (width - 1))))
      field = static_cast<u16>(field | ~((1u << width) - 1));
  }
  return static_cast<T>(field);
}
// Stores v into the field and gives the value the field now holds, as C's assignment does.
template <class T>
inline T st_bits(ptr p, unsigned shift, unsigned width, T v) {
  u16 mask = static_cast<u16>(((1u << width) - 1) << shift);
  u16 unit = ld<u16>(p);
  unit = static_cast<u16>((unit & ~mask) | ((static_cast<u16>(v) << shift) & mask));
  st<u16>(p, unit);
  return ld_bits<T>(p, shift, width);
}

// ---- Arithmetic as the target computes it -----------------------------------------

template <class T>
using unsigned_of = std::make_unsigned_t<T>;
// Integer results wrap in two's complement: computed in unsigned types at least as wide
// as the host int, so that no host overflow happens.
template <class T>
using wide_unsigned = std::conditional_t<(sizeof(T) < 4), u32, unsigned_of<T>>;

template <class T>
[[gnu::always_inline]] constexpr T add(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a + b;
  } else {
    using W = wide_unsigned<T>;
    return static_cast<T>(static_cast<unsigned_of<T>>(W(unsigned_of<T>(a)) + W(unsigned_of<T>(b))));
  }
}
template <class T>
[[gnu::always_inline]] constexpr T sub(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a - b;
  } else {
    using W = wide_unsigned<T>;
    return static_cast<T>(static_cast<unsigned_of<T>>(W(unsigned_of<T>(a)) - W(unsigned_of<T>(b))));
  }
}
template <class T>
[[gnu::always_inline]] constexpr T mul(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a * b;
  } else {
    using W = wide_unsigned<T>;
    return static_cast<T>(static_cast<unsigned_of<T>>(W(unsigned_of<T>(a)) * W(unsigned_of<T>(b))));
  }
}
template <class T>
[[gnu::always_inline]] constexpr T band(T a, T b) {
  return static_cast<T>(a & b);
}
template <class T>
[[gnu::always_inline]] constexpr T bor(T a, T b) {
  return static_cast<T>(a | b);
}
template <class T>
[[gnu::always_inline]] constexpr T bxor(T a, T b) {
  return static_cast<T>(a ^ b);
}
template <class T>
[[gnu::always_inline]] constexpr T bnot(T a) {
  return static_cast<T>(~a);
}
template <class T>
[[gnu::always_inline]] constexpr T neg(T a) {
  if constexpr (std::is_floating_point_v<T>) {
    return -a;
  } else {
    return sub<T>(T(0), a);
  }
}

[[noreturn]] inline void divide_fault() {
  platform::divide_overflow_fault();
}

// Integer division truncates toward zero. A zero divisor traps as the 8086's DIV and
// IDIV do, and so does the one 16-bit quotient that does not fit (-32768 / -1); 32-bit
// division is a library routine on the target: -2^31 / -1 gives -2^31, remainder 0.
// The divisors the 8086 traps on: zero, and -1 under the lowest 16-bit value.
template <class T>
[[gnu::always_inline]] constexpr void check_divisor(T a, T b) {
  if (b == 0) [[unlikely]]
    divide_fault();
  if constexpr (std::is_signed_v<T> && sizeof(T) < 4) {
    if (b == -1 && a == std::numeric_limits<T>::min()) [[unlikely]]
      divide_fault();
  }
}
template <class T>
[[gnu::always_inline]] constexpr T divide(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a / b;
  } else {
    check_divisor(a, b);
    if constexpr (std::is_signed_v<T>) {
      if (b == -1) return neg(a);  // -2^31 / -1 wraps to -2^31
    }
    return static_cast<T>(a / b);
  }
}
template <class T>
[[gnu::always_inline]] constexpr T modulo(T a, T b) {
  check_divisor(a, b);
  if constexpr (std::is_signed_v<T>) {
    if (b == -1) return T(0);
  }
  return static_cast<T>(a % b);
}

// Shifts take the count's low five bits, as the 80286 and later do; a 16-bit value
// shifted by 16 or more gives 0, or all sign bits for >> of a negative one.
template <class T, class N>
[[gnu::always_inline]] constexpr T shl(T a, N n) {
  unsigned count = static_cast<unsigned>(n) & 31;
  if (count >= sizeof(T) * 8) return T(0);
  return static_cast<T>(static_cast<unsigned_of<T>>(wide_unsigned<T>(unsigned_of<T>(a)) << count));
}
template <class T, class N>
[[gnu::always_inline]] constexpr T shr(T a, N n) {
  unsigned count = static_cast<unsigned>(n) & 31;
  if constexpr (std::is_signed_v<T>) {
    if (count >= sizeof(T) * 8) return a < 0 ? T(-1) : T(0);
    return static_cast<T>(a >> count);  // arithmetic, as SAR
  } else {
    if (count >= sizeof(T) * 8) return T(0);
    return static_cast<T>(a >> count);
  }
}

// Conversions between C's arithmetic types. Integers convert modulo 2^width. A floating
// value converts to an integer by truncation; one that no integer of the type holds (or
// a NaN) gives the 8087's "integer indefinite", the type's lowest value (0 for
// unsigned types, whose conversion goes through long as the target's code does).
template <class To, class From>
[[gnu::always_inline]] constexpr To cvt(From v) {
  if constexpr (std::is_same_v<To, From>) {
    return v;
  } else if constexpr (std::is_floating_point_v<To>) {
    return static_cast<To>(v);
  } else if constexpr (std::is_floating_point_v<From>) {
    double d = static_cast<double>(v);
    if constexpr (std::is_signed_v<To>) {
      constexpr double lo = static_cast<double>(std::numeric_limits<To>::min());
      constexpr double hi = -lo;
      if (!(d > lo - 1.0 && d < hi)) return std::numeric_limits<To>::min();
      return static_cast<To>(d);
    } else {
      if (!(d > -2147483649.0 && d < 4294967296.0)) return To(0);
      long long whole = static_cast<long long>(d);
      return static_cast<To>(static_cast<unsigned long long>(whole));
    }
  } else {
    return static_cast<To>(v);  // integral: modulo 2^width
  }
}

// Pointers and integers: an unsigned long holds segment:offset; a narrower integer is
// first widened to 32 bits as C widens it, then split.
template <class From>
[[gnu::always_inline]] constexpr ptr int_to_ptr(From v) {
  return ptr::from_bits(static_cast<u32>(static_cast<i32>(v)));
}
template <>
[[gnu::always_inline]] constexpr ptr int_to_ptr<u16>(u16 v) {
  return ptr(0, v);
}
template <>
[[gnu::always_inline]] constexpr ptr int_to_ptr<u8>(u8 v) {
  return ptr(0, v);
}
template <>
[[gnu::always_inline]] constexpr ptr int_to_ptr<u32>(u32 v) {
  return ptr::from_bits(v);
}
template <class To>
[[gnu::always_inline]] constexpr To ptr_to_int(ptr p) {
  return static_cast<To>(p.bits());
}

// Pointer arithmetic steps the offset only, modulo 2^16, by `size` bytes an element.
template <class N>
[[gnu::always_inline]] constexpr ptr padd(ptr p, N n, u16 size) {
  return ptr(p.seg, static_cast<u16>(p.off + static_cast<u16>(static_cast<u32>(n) * size)));
}
template <class N>
[[gnu::always_inline]] constexpr ptr psub(ptr p, N n, u16 size) {
  return ptr(p.seg, static_cast<u16>(p.off - static_cast<u16>(static_cast<u32>(n) * size)));
}
// The difference: the offsets' distance as a signed 16-bit value over the element size.
[[gnu::always_inline]] constexpr i16 pdiff(ptr a, ptr b, u16 size) {
  auto bytes = static_cast<i16>(static_cast<u16>(a.off - b.off));
  return static_cast<i16>(bytes / static_cast<i32>(size));
}
[[gnu::always_inline]] constexpr bool peq(ptr a, ptr b) {
  return a.off == b.off && a.seg == b.seg;
}

// C's truth of a scalar.
template <class T>
[[gnu::always_inline]] constexpr bool truth(T v) {
  if constexpr (std::is_same_v<T, ptr>) {
    return !v.is_null();
  } else {
    return v != 0;
  }
}

// ---- Where a program's objects are -----------------------------------------------

// The program's own static data, at the start the library's statics leave free.
[[gnu::always_inline]] inline ptr global(u16 statics_base, u16 at) {
  return ptr(running_data_segment(), static_cast<u16>(statics_base + at));
}

// Where a function's source text is, for the fault message: its name and file, and the
// line of its definition.
struct function_info {
  platform::source_function where;
  u16 line;
};

// A call that finds too little stack: the stack fault at SS:SP, in the function it enters
// at the line of its definition.
[[noreturn, gnu::cold]] void stack_overflow(platform::machine &m, const function_info &info);
// A frame that finds SS:SP not where it left them: the stack imbalance fault at the next
// check, unless a fault or a process end is unwinding; SS is put back.
[[gnu::cold]] void stack_moved(platform::machine &m, u16 segment);

// One C call's use of the target stack: its arguments, its return address and its
// frame (the locals with an address, of all its blocks), taken at entry and given back
// at its end, so that deep recursion ends with the stack fault of the declared stack.
// It keeps the line the function runs, which names the fault's place when a fault
// unwinds it first. It takes the stack as a platform::stack_frame does, a fault waiting
// from a destructor raised first, and checks at its end that SS:SP are where it left
// them.
// SS and SP are read and written as the words they are (a wider read of both after a
// word store to SP would wait for the store).
class frame {
 public:
  [[gnu::always_inline]] frame(u16 bytes, const function_info &info)
      : m_(platform::active_machine()), info_(info), line_(info.line) {
    m_.check_deferred_fault();
    platform::registers &r = m_.regs;
    if (r.sp < bytes) [[unlikely]]
      stack_overflow(m_, info);
    ss_ = r.ss;
    top_ = r.sp;
    sp_ = static_cast<u16>(top_ - bytes);
    r.sp = sp_;
  }
  [[gnu::always_inline]] ~frame() {
    if (platform::detail::unwinding_source.wanted) [[unlikely]]
      platform::note_fault_source(info_.where, line_);
    platform::registers &r = m_.regs;
    if (r.sp != sp_ || r.ss != ss_) [[unlikely]]
      stack_moved(m_, ss_);
    r.sp = top_;
  }
  frame(const frame &) = delete;
  frame &operator=(const frame &) = delete;

  ptr at(u16 offset) const { return ptr(ss_, static_cast<u16>(sp_ + offset)); }
  void line(u16 n) { line_ = n; }

 private:
  platform::machine &m_;
  const function_info &info_;
  u16 line_;
  u16 ss_, sp_;  // SS, and SP as the frame left it
  u16 top_;      // SP before
};

// ---- Far calls -------------------------------------------------------------------

// A far function address carries the pushed form of its arguments and its result
// class, not their C types: a call through a pointer whose type differs only in pointee
// types or signedness finds the function, one whose pushed sizes differ faults. Each
// argument is one of: a 2-byte word, 4 bytes (a long, a float or a far address), 8
// bytes (a double), or a struct's bytes; results are none, AX, DX:AX, the 8087's top
// (float and double) or a struct.
using word2 = i16;
using word4 = far_ptr<const void>;

template <class T>
[[gnu::always_inline]] inline auto canon(T v) {
  if constexpr (std::is_same_v<T, ptr>) {
    return word4(v.seg, v.off);
  } else if constexpr (std::is_same_v<T, float>) {
    return word4(ptr::from_bits(std::bit_cast<u32>(v)));
  } else if constexpr (std::is_same_v<T, double> || is_blob_v<T>) {
    return v;
  } else if constexpr (sizeof(T) == 4) {
    return word4(ptr::from_bits(static_cast<u32>(v)));
  } else {
    return static_cast<word2>(v);
  }
}
template <class T, class C>
[[gnu::always_inline]] inline T uncanon(C v) {
  if constexpr (std::is_same_v<C, word4>) {
    u32 bits = static_cast<u32>(v.segment) << 16 | v.offset;
    if constexpr (std::is_same_v<T, ptr>) {
      return ptr::from_bits(bits);
    } else if constexpr (std::is_same_v<T, float>) {
      return std::bit_cast<float>(bits);
    } else if constexpr (std::is_same_v<T, double>) {
      return static_cast<double>(std::bit_cast<float>(bits));
    } else {
      return static_cast<T>(bits);
    }
  } else if constexpr (std::is_same_v<C, double>) {
    return static_cast<T>(v);
  } else if constexpr (is_blob_v<C>) {
    return v;
  } else {
    return static_cast<T>(v);
  }
}
// The canonical form of a result: the floating class is one (double), as the 8087 holds
// both.
template <class T>
[[gnu::always_inline]] inline auto canon_result(T v) {
  if constexpr (std::is_same_v<T, float>) {
    return static_cast<double>(v);
  } else {
    return canon(v);
  }
}

using platform::variadic_args;

// A call through a C function pointer of canonical signature S.
template <class S, class... A>
[[gnu::always_inline]] inline auto call_far(ptr f, A... args) {
  return far_fn<S>(f.seg, f.off)(args...);
}

// Pushes each argument in its pushed form, the first at the lowest address.
class pushed_args {
 public:
  explicit pushed_args(u16 bytes) : frame_(bytes), next_(frame_.base().offset) {}
  template <class T>
  void push(T v) {
    platform::machine &m = platform::active_machine();
    u16 seg = frame_.base().segment;
    if constexpr (std::is_same_v<T, ptr>) {
      m.write32(seg, next_, v.bits());
      next_ = static_cast<u16>(next_ + 4);
    } else if constexpr (std::is_same_v<T, float>) {
      m.write32(seg, next_, std::bit_cast<u32>(v));
      next_ = static_cast<u16>(next_ + 4);
    } else if constexpr (std::is_same_v<T, double>) {
      platform::target_traits<double>::store(m, seg, next_, v);
      next_ = static_cast<u16>(next_ + 8);
    } else if constexpr (is_blob_v<T>) {
      m.write_block(seg, next_, v.bytes);
      next_ = static_cast<u16>(next_ + ((v.bytes.size() + 1) & ~std::size_t{1}));
    } else if constexpr (sizeof(T) == 4) {
      m.write32(seg, next_, static_cast<u32>(v));
      next_ = static_cast<u16>(next_ + 4);
    } else {
      m.write16(seg, next_, static_cast<u16>(v));
      next_ = static_cast<u16>(next_ + 2);
    }
  }
  platform::va_list list() const { return platform::va_list{frame_.base()}; }

 private:
  platform::stack_frame frame_;
  u16 next_;
};

template <class T>
constexpr u16 pushed_size() {
  if constexpr (std::is_same_v<T, double>) {
    return 8;
  } else if constexpr (is_blob_v<T>) {
    return static_cast<u16>((sizeof(T) + 1) & ~std::size_t{1});
  } else if constexpr (std::is_same_v<T, ptr> || sizeof(T) == 4) {
    return 4;
  } else {
    return 2;
  }
}

// A call of a variadic C function (the program's own, directly or through a pointer):
// every argument pushed as a C caller pushes it, then the return address.
template <class R, u16... Sizes, class... A>
inline R call_variadic(R (*f)(variadic_args<Sizes...>), A... args) {
  pushed_args pushed((u16{0} + ... + pushed_size<A>()));
  (pushed.push(args), ...);
  platform::return_address ra;
  return f(variadic_args<Sizes...>{pushed.list()});
}
template <class R, u16... Sizes, class... A>
inline R call_far_variadic(ptr f, A... args) {
  pushed_args pushed((u16{0} + ... + pushed_size<A>()));
  (pushed.push(args), ...);
  return far_fn<R(variadic_args<Sizes...>)>(f.seg, f.off)(variadic_args<Sizes...>{pushed.list()});
}

// va_arg: the next argument read in its pushed form.
template <class T>
inline T va_take(ptr &ap) {
  ptr at = ap;
  if constexpr (std::is_same_v<T, float>) {
    ap.off = static_cast<u16>(ap.off + 8);
    return static_cast<float>(ld<double>(at));
  } else {
    ap.off = static_cast<u16>(ap.off + pushed_size<T>());
    if constexpr (sizeof(T) == 1) {
      return static_cast<T>(ld<u16>(at));
    } else {
      return ld<T>(at);
    }
  }
}

template <auto F>
inline ptr address_of_function() {
  return ptr(
      far_fn<typename platform::function_signature<decltype(F)>::type>(platform::far_function<F>));
}

// ---- The library's entry points ---------------------------------------------------

// What a C value becomes as an argument of a library function, and back.
[[gnu::always_inline]] inline ptr to_lib(ptr v) {
  return v;
}
[[gnu::always_inline]] inline t_long to_lib(i32 v) {
  return t_long(v);
}
[[gnu::always_inline]] inline t_ulong to_lib(u32 v) {
  return t_ulong(v);
}
template <class T>
requires(std::is_arithmetic_v<T> && sizeof(T) <= 2) [[gnu::always_inline]] inline T to_lib(T v) {
  return v;
}
[[gnu::always_inline]] inline double to_lib(double v) {
  return v;
}
[[gnu::always_inline]] inline float to_lib(float v) {
  return v;
}

// A variadic argument: what the library's variadic entry points push.
[[gnu::always_inline]] inline far_ptr<void> to_var(ptr v) {
  return far_ptr<void>(v.seg, v.off);
}
[[gnu::always_inline]] inline t_long to_var(i32 v) {
  return t_long(v);
}
[[gnu::always_inline]] inline t_ulong to_var(u32 v) {
  return t_ulong(v);
}
[[gnu::always_inline]] inline double to_var(double v) {
  return v;
}
template <class T>
requires(std::is_integral_v<T> && sizeof(T) <= 2) [[gnu::always_inline]] inline T to_var(T v) {
  return v;
}

template <class T>
[[gnu::always_inline]] inline T from_lib(T v) {
  return v;
}
[[gnu::always_inline]] inline i32 from_lib(t_long v) {
  return v.value();
}
[[gnu::always_inline]] inline u32 from_lib(t_ulong v) {
  return v.value();
}
template <class T>
[[gnu::always_inline]] inline ptr from_lib(far_ptr<T> v) {
  return ptr(v.segment, v.offset);
}
template <class S>
[[gnu::always_inline]] inline ptr from_lib(far_fn<S> v) {
  return ptr(v.segment, v.offset);
}
// div and ldiv give their pair in target memory, as a struct result is.
template <u16 N>
inline blob<N> from_lib_pair(morvane::div_t v) {
  blob<N> b{};
  static_assert(N == 4);
  std::memcpy(b.bytes.data(), &v.quot, 2);
  std::memcpy(b.bytes.data() + 2, &v.rem, 2);
  return b;
}
template <u16 N>
inline blob<N> from_lib_pair(morvane::ldiv_t v) {
  blob<N> b{};
  static_assert(N == 8);
  u32 q = v.quot.bits, r = v.rem.bits;
  std::memcpy(b.bytes.data(), &q, 4);
  std::memcpy(b.bytes.data() + 4, &r, 4);
  return b;
}

// A 4-byte argument of a library function taken through a far pointer: it becomes
// whichever far pointer or long the function's parameter is.
struct word4_argument {
  u32 bits;
  template <class T>
  operator far_ptr<T>() const {
    return ptr::from_bits(bits);
  }
  template <class S>
  operator far_fn<S>() const {
    return ptr::from_bits(bits);
  }
  operator t_long() const { return t_long(bits); }
  operator t_ulong() const { return t_ulong(bits); }
  operator platform::va_list() const { return ptr::from_bits(bits); }
};
template <class C>
[[gnu::always_inline]] inline auto lib_argument(C v) {
  if constexpr (std::is_same_v<C, word4>) {
    return word4_argument{static_cast<u32>(v.segment) << 16 | v.offset};
  } else {
    return v;
  }
}
template <class C, class T>
[[gnu::always_inline]] inline C lib_result(T v) {
  if constexpr (std::is_same_v<C, void>) {
    return;
  } else if constexpr (std::is_same_v<C, word4>) {
    auto c = from_lib(v);
    return canon(c);
  } else {
    return static_cast<C>(from_lib(v));
  }
}

// The far entry point of a library function whose address a C program takes, in the
// canonical form of the C declaration's pushed arguments.
template <auto F, class S>
struct library_thunk;
template <auto F, class R, class... A>
struct library_thunk<F, R(A...)> {
  static R call(A... args) {
    if constexpr (std::is_void_v<R>) {
      F(lib_argument(args)...);
    } else {
      return lib_result<R>(F(lib_argument(args)...));
    }
  }
};
// A library function whose own signature is the canonical one (a signal handler such
// as SIG_DFL's) is its own far entry point, so that its address is the library's.
template <auto F, class S>
inline ptr library_function_address() {
  if constexpr (std::is_same_v<typename platform::function_signature<decltype(F)>::type, S>) {
    return address_of_function<F>();
  } else {
    return address_of_function<&library_thunk<F, S>::call>();
  }
}

}  // namespace morvane::c_rt
