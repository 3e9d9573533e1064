// Far pointers, references into target memory and records with exact layouts.
#pragma once

#include <morvane/platform/host_headers.h>
#include <morvane/platform/machine.h>
#include <morvane/platform/types.h>

namespace morvane::platform {

template <class T>
struct far_ptr;

// How a type is stored in target memory: its size and how to load and store it, through
// the machine (load, store) or at host bytes that hold the whole object in one run
// (load_host, store_host).
template <class T>
struct target_traits;

template <class T>
concept record_type = requires {
  T::record_size;
  typename T::view;
};

template <class T>
inline constexpr bool is_far_ptr_v = false;
template <class U>
inline constexpr bool is_far_ptr_v<far_ptr<U>> = true;

template <class T>
struct target_traits<const T> : target_traits<T> {};

// The little-endian value of sizeof(W) host bytes, and its store.
template <class W>
W load_host_word(const u8 *bytes) {
  W w;
  std::memcpy(&w, bytes, sizeof w);
  return w;
}
template <class W>
void store_host_word(u8 *bytes, W w) {
  std::memcpy(bytes, &w, sizeof w);
}

template <class T>
requires(std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
         std::is_same_v<T, unsigned char>) struct target_traits<T> {
  static constexpr u16 size = 1;
  static T load(const machine &m, u16 s, u16 o) { return static_cast<T>(m.read8(s, o)); }
  static void store(machine &m, u16 s, u16 o, T v) { m.write8(s, o, static_cast<u8>(v)); }
  static T load_host(const u8 *b) { return static_cast<T>(*b); }
  static void store_host(u8 *b, T v) { *b = static_cast<u8>(v); }
};

template <class T>
requires(std::is_same_v<T, i16> || std::is_same_v<T, u16>) struct target_traits<T> {
  static constexpr u16 size = 2;
  static T load(const machine &m, u16 s, u16 o) { return static_cast<T>(m.read16(s, o)); }
  static void store(machine &m, u16 s, u16 o, T v) { m.write16(s, o, static_cast<u16>(v)); }
  static T load_host(const u8 *b) { return static_cast<T>(load_host_word<u16>(b)); }
  static void store_host(u8 *b, T v) { store_host_word(b, static_cast<u16>(v)); }
};

template <class T>
requires is_target_long_v<T>
struct target_traits<T> {
  static constexpr u16 size = 4;
  static T load(const machine &m, u16 s, u16 o) { return T::from_bits(m.read32(s, o)); }
  static void store(machine &m, u16 s, u16 o, T v) { m.write32(s, o, v.bits); }
  static T load_host(const u8 *b) { return T::from_bits(load_host_word<u32>(b)); }
  static void store_host(u8 *b, T v) { store_host_word(b, v.bits); }
};

template <>
struct target_traits<double> {
  static constexpr u16 size = 8;
  static double load(const machine &m, u16 s, u16 o) {
    std::uint64_t bits =
        m.read32(s, o) | static_cast<std::uint64_t>(m.read32(s, static_cast<u16>(o + 4))) << 32;
    return std::bit_cast<double>(bits);
  }
  static void store(machine &m, u16 s, u16 o, double v) {
    auto bits = std::bit_cast<std::uint64_t>(v);
    m.write32(s, o, static_cast<u32>(bits));
    m.write32(s, static_cast<u16>(o + 4), static_cast<u32>(bits >> 32));
  }
  static double load_host(const u8 *b) {
    return std::bit_cast<double>(load_host_word<std::uint64_t>(b));
  }
  static void store_host(u8 *b, double v) { store_host_word(b, std::bit_cast<std::uint64_t>(v)); }
};

template <class T, std::size_t N>
struct target_traits<T[N]> {
  static_assert(target_traits<T>::size * N <= 0xFFFF, "an object larger than a segment");
  static constexpr u16 size = static_cast<u16>(target_traits<T>::size * N);
};

template <record_type T>
struct target_traits<T> {
  static constexpr u16 size = T::record_size;
};

template <class T>
inline constexpr u16 target_size_v = target_traits<std::remove_const_t<T>>::size;

// A reference to one object in target memory: reading converts, assigning stores. A
// reference made from a record view may also know the object's host bytes (the record
// lies in one run): it then loads and stores there, without the machine.
template <class T>
class ref {
 public:
  using value_type = std::remove_const_t<T>;
  constexpr ref(u16 segment, u16 offset, u8 *host = nullptr)
      : segment_(segment), offset_(offset), host_(host) {}
  constexpr ref(const ref &) = default;

  value_type get() const {
    if constexpr (host_access) {
      if (host_) return target_traits<value_type>::load_host(host_);
    }
    return target_traits<value_type>::load(active_machine(), segment_, offset_);
  }
  operator value_type() const { return get(); }

  const ref &operator=(value_type v) const requires(!std::is_const_v<T>) {
    if constexpr (host_access) {
      if (host_) {
        target_traits<value_type>::store_host(host_, v);
        return *this;
      }
    }
    target_traits<value_type>::store(active_machine(), segment_, offset_, v);
    return *this;
  }
  // Assigning one reference to another copies the value, as in C.
  const ref &operator=(const ref &other) const requires(!std::is_const_v<T>) {
    return *this = other.get();
  }
  template <class U>
  const ref &operator=(const ref<U> &other) const requires(!std::is_const_v<T>) {
    return *this = static_cast<value_type>(other.get());
  }

  template <class V>
  const ref &operator+=(V v) const {
    return *this = static_cast<value_type>(get() + v);
  }
  template <class V>
  const ref &operator-=(V v) const {
    return *this = static_cast<value_type>(get() - v);
  }
  template <class V>
  const ref &operator|=(V v) const {
    return *this = static_cast<value_type>(get() | v);
  }
  template <class V>
  const ref &operator&=(V v) const {
    return *this = static_cast<value_type>(get() & v);
  }
  const ref &operator++() const { return *this += 1; }
  const ref &operator--() const { return *this -= 1; }
  value_type operator++(int) const {
    value_type old = get();
    *this += 1;
    return old;
  }
  value_type operator--(int) const {
    value_type old = get();
    *this -= 1;
    return old;
  }
  // For a reference to a far pointer (an element of argv, a pointer field), what C does
  // with the pointer lvalue: argv[i][j], *argv[i], argv[i] + 1, if (argv[i]), p->field,
  // and the conversions of the pointer itself (char * to const char *, void * to char *).
  auto operator->() const requires requires(value_type p) { p.operator->(); }
  { return get().operator->(); }
  auto operator*() const requires is_far_ptr_v<value_type> && requires(value_type p) { *p; }
  { return *get(); }
  template <class I>
  requires is_far_ptr_v<value_type> && std::is_integral_v<I>
  auto operator[](I i) const { return get()[i]; }
  template <class I>
  requires is_far_ptr_v<value_type> && std::is_integral_v<I> value_type operator+(I n) const {
    return get() + n;
  }
  template <class I>
  requires is_far_ptr_v<value_type> && std::is_integral_v<I> value_type operator-(I n) const {
    return get() - n;
  }
  t_ptrdiff operator-(value_type other) const requires is_far_ptr_v<value_type> {
    return get() - other;
  }
  template <class U>
  requires is_far_ptr_v<value_type> &&
      (!std::is_same_v<far_ptr<U>, value_type>)&&std::is_convertible_v<value_type, far_ptr<U>>
      operator far_ptr<U>() const {
    return get();
  }
  explicit operator bool() const requires requires(value_type p) { p.is_null(); }
  { return !get().is_null(); }
  // For a reference to a far function pointer: a call through it.
  template <class... A>
  decltype(auto) operator()(A &&...args) const requires requires(value_type f) {
    f(std::forward<A>(args)...);
  }
  { return get()(std::forward<A>(args)...); }

  far_ptr<T> operator&() const { return far_ptr<T>(segment_, offset_); }
  u16 segment() const { return segment_; }
  u16 offset() const { return offset_; }

 private:
  // Whether the type can be loaded and stored at host bytes (every scalar can).
  static constexpr bool host_access = requires(u8 * b, value_type v) {
    target_traits<value_type>::load_host(b);
    target_traits<value_type>::store_host(b, v);
  };

  u16 segment_;
  u16 offset_;
  u8 *host_;
};

// The tag in the signature of far_ptr's deleted constructor from a host pointer, so that
// the compiler's message names the rule.
struct a_host_pointer_is_never_a_far_pointer {};

template <class V>
struct arrow {
  V view;
  V *operator->() { return &view; }
};

template <class T>
struct far_ptr {
  u16 offset = 0;
  u16 segment = 0;

  constexpr far_ptr() = default;
  constexpr far_ptr(std::nullptr_t) {}
  constexpr far_ptr(u16 seg, u16 off) : offset(off), segment(seg) {}
  // The conversions C makes implicitly: to a pointer to const, to void, and from void to
  // any object pointer (from const void only to a pointer to const).
  template <class U>
  requires(!std::is_same_v<U, T> &&
           (std::is_convertible_v<U *, T *> ||
            (std::is_void_v<U> && !std::is_void_v<T> &&
             (std::is_const_v<T> || !std::is_const_v<U>)))) constexpr far_ptr(far_ptr<U> other)
      : offset(other.offset), segment(other.segment) {}
  // Every object a program reaches lives in target memory: a host pointer never becomes
  // a far pointer. A string literal is "text"_far.
  template <class U>
  far_ptr(U *, a_host_pointer_is_never_a_far_pointer = {}) = delete;

  static constexpr u16 step() {
    if constexpr (std::is_void_v<T>) {
      return 1;
    } else {
      return target_size_v<T>;
    }
  }

  // n elements in bytes, modulo 2^16 (computed in 32 bits: u16 * u16 overflows a host int).
  template <class I>
  static constexpr u16 scaled(I n) {
    return static_cast<u16>(static_cast<u32>(static_cast<u16>(n)) * step());
  }

  constexpr bool is_null() const { return offset == 0 && segment == 0; }
  constexpr explicit operator bool() const { return !is_null(); }

  // Arithmetic steps the offset only, modulo 2^16; the segment never changes.
  template <class I>
  requires std::is_integral_v<I>
  constexpr far_ptr operator+(I n) const {
    return far_ptr(segment, static_cast<u16>(offset + scaled(n)));
  }
  template <class I>
  requires std::is_integral_v<I>
  constexpr far_ptr operator-(I n) const {
    return far_ptr(segment, static_cast<u16>(offset - scaled(n)));
  }
  template <class I>
  requires std::is_integral_v<I>
  friend constexpr far_ptr operator+(I n, far_ptr p) { return p + n; }
  // The difference as a 16-bit compiler computes it: the offsets' byte distance taken
  // as a signed 16-bit value, divided by the element size, truncating toward zero. For
  // chars it keeps the bits of the distance modulo 2^16, so that a size above 32 KB
  // survives a cast to an unsigned type.
  constexpr t_ptrdiff operator-(far_ptr other) const {
    auto bytes = static_cast<i16>(static_cast<u16>(offset - other.offset));
    return static_cast<t_ptrdiff>(bytes / static_cast<i32>(step()));
  }
  template <class I>
  constexpr far_ptr &operator+=(I n) {
    return *this = *this + n;
  }
  template <class I>
  constexpr far_ptr &operator-=(I n) {
    return *this = *this - n;
  }
  constexpr far_ptr &operator++() { return *this = *this + 1; }
  constexpr far_ptr &operator--() { return *this = *this - 1; }
  constexpr far_ptr operator++(int) {
    far_ptr old = *this;
    ++*this;
    return old;
  }
  constexpr far_ptr operator--(int) {
    far_ptr old = *this;
    --*this;
    return old;
  }

  friend constexpr bool operator==(far_ptr a, far_ptr b) {
    return a.offset == b.offset && a.segment == b.segment;
  }
  friend constexpr bool operator==(far_ptr a, std::nullptr_t) { return a.is_null(); }
  // Large-model ordering: offsets only.
  friend constexpr bool operator<(far_ptr a, far_ptr b) { return a.offset < b.offset; }
  friend constexpr bool operator>(far_ptr a, far_ptr b) { return a.offset > b.offset; }
  friend constexpr bool operator<=(far_ptr a, far_ptr b) { return a.offset <= b.offset; }
  friend constexpr bool operator>=(far_ptr a, far_ptr b) { return a.offset >= b.offset; }

  auto operator*() const requires(!std::is_void_v<T> && !record_type<std::remove_const_t<T>>) {
    return ref<T>(segment, offset);
  }
  // A record reached as *p or p[i] is its view, so that (*p).x and p[i].x read as in C.
  [[gnu::always_inline]] auto operator*() const requires record_type<std::remove_const_t<T>> {
    return typename std::remove_const_t<T>::view{segment, offset};
  }
  template <class I>
  requires std::is_integral_v<I>
  auto operator[](I i) const { return *(*this + i); }
  [[gnu::always_inline]] auto operator->() const requires record_type<std::remove_const_t<T>> {
    return arrow<typename std::remove_const_t<T>::view>{{segment, offset}};
  }

  u32 linear() const { return linear_address(segment, offset); }
};

// Pointers to void and to an object, or to T and const T, compare as C compares them:
// both words, after conversion to the common type.
template <class A, class B>
requires(!std::is_same_v<A, B> &&
         (std::is_void_v<A> || std::is_void_v<B> ||
          std::is_same_v<std::remove_const_t<A>, std::remove_const_t<B>>)) constexpr bool
operator==(far_ptr<A> a, far_ptr<B> b) {
  return a.offset == b.offset && a.segment == b.segment;
}

// A far address (a far pointer or a far function pointer) is stored as offset, then
// segment.
template <class P>
struct far_address_traits {
  static constexpr u16 size = 4;
  static P from_bits(u32 bits) { return std::bit_cast<P>(bits); }
  static u32 to_bits(P v) { return static_cast<u32>(v.segment) << 16 | v.offset; }
  static P load(const machine &m, u16 s, u16 o) { return from_bits(m.read32(s, o)); }
  static void store(machine &m, u16 s, u16 o, P v) { m.write32(s, o, to_bits(v)); }
  static P load_host(const u8 *b) { return from_bits(load_host_word<u32>(b)); }
  static void store_host(u8 *b, P v) { store_host_word(b, to_bits(v)); }
};

template <class U>
struct target_traits<far_ptr<U>> : far_address_traits<far_ptr<U>> {};

// The far pointer segment:offset built as one 32-bit value (the offset in the low half,
// as it lies in memory), so that a result stays in one register.
template <class T>
constexpr far_ptr<T> make_far_ptr(u16 segment, u16 offset) {
  return std::bit_cast<far_ptr<T>>(static_cast<u32>(segment) << 16 | offset);
}

template <class To, class From>
constexpr far_ptr<To> far_cast(far_ptr<From> p) {
  return far_ptr<To>(p.segment, p.offset);
}

// What a field of a record gives when reached by name: a reference for a scalar (at its
// host bytes when the view knows the record's), a far pointer to the first element for
// an array (as a C array decays), a far pointer for a nested record.
template <class T>
struct field_access {
  using type = ref<T>;
  static type make(u16 s, u16 o, u8 *record, u16 at) {
    return type(s, o, record ? record + at : nullptr);
  }
};
template <class T, std::size_t N>
struct field_access<T[N]> {
  using type = far_ptr<T>;
  static type make(u16 s, u16 o, u8 *, u16) { return type(s, o); }
};
template <record_type T>
struct field_access<T> {
  using type = far_ptr<T>;
  static type make(u16 s, u16 o, u8 *, u16) { return type(s, o); }
};

// The host bytes of a record of size bytes at segment:offset of the active machine, or
// null when the record wraps or no machine is active (its fields then go through the
// machine, which faults when none is active; a view that only names places is made
// without a machine).
inline u8 *record_host_bytes(u16 segment, u16 offset, u16 size) {
  machine *m = detail::active;
  return m ? m->record_bytes(segment, offset, size) : nullptr;
}

// The host bytes of the n bytes at p in the active machine, for a hot path that loads or
// stores them without a call: null when they wrap, lie in a watched vector table (a
// store there must be seen) or no machine is active, and the access must go through the
// machine instead.
template <class T>
u8 *host_bytes(far_ptr<T> p, u16 n) {
  return record_host_bytes(p.segment, p.offset, n);
}

// The fields of the record at p by name, for the length of a call: one bounds check when
// the view is made, then each field loads and stores straight at the record's host bytes
// (or through the machine, field by field, when the record wraps).
template <record_type T>
[[gnu::always_inline]] inline typename T::direct_view view_of(far_ptr<T> p) {
  return typename T::direct_view{p.segment, p.offset};
}

template <class T>
using field_bytes = std::array<u8, target_size_v<T>>;

}  // namespace morvane::platform

// A record in target memory, described once: fields in order, no padding.
//   #define POINT_FIELDS(F) F(t_int, x) F(t_int, y)
//   MORVANE_RECORD(point, POINT_FIELDS)
// gives point::record_size, point::offset::x, and p->x through a far_ptr<point>.
#define MORVANE_RECORD_IMAGE_FIELD(field_type, name) \
  ::morvane::platform::field_bytes<field_type> name;
// A record in an anonymous namespace need not use every offset: no unused-constant warning.
#define MORVANE_RECORD_OFFSET_FIELD(field_type, name) \
  [[maybe_unused]] static constexpr ::morvane::platform::u16 name = offsetof(image, name);
#define MORVANE_RECORD_VIEW_FIELD(field_type, name)                                         \
  typename ::morvane::platform::field_access<field_type>::type name =                       \
      ::morvane::platform::field_access<field_type>::make(                                  \
          segment_, static_cast<::morvane::platform::u16>(offset_ + offsetof(image, name)), \
          nullptr, 0);
#define MORVANE_RECORD_DIRECT_FIELD(field_type, name)                                              \
  typename ::morvane::platform::field_access<field_type>::type name =                              \
      ::morvane::platform::field_access<field_type>::make(                                         \
          segment_, static_cast<::morvane::platform::u16>(offset_ + offsetof(image, name)), host_, \
          offsetof(image, name));
// view reaches each field through the machine; direct_view (view_of) finds the record's
// host bytes once and reaches the fields there.
#define MORVANE_RECORD(Name, FIELDS)                                                     \
  struct Name {                                                                          \
    struct image {                                                                       \
      FIELDS(MORVANE_RECORD_IMAGE_FIELD)                                                 \
    };                                                                                   \
    static_assert(sizeof(image) <= 0xFFFF, "a record larger than a segment");            \
    static constexpr ::morvane::platform::u16 record_size = sizeof(image);               \
    struct offset {                                                                      \
      FIELDS(MORVANE_RECORD_OFFSET_FIELD)                                                \
    };                                                                                   \
    struct view {                                                                        \
      ::morvane::platform::u16 segment_;                                                 \
      ::morvane::platform::u16 offset_;                                                  \
      FIELDS(MORVANE_RECORD_VIEW_FIELD)                                                  \
    };                                                                                   \
    struct direct_view {                                                                 \
      ::morvane::platform::u16 segment_;                                                 \
      ::morvane::platform::u16 offset_;                                                  \
      ::morvane::platform::u8 *host_ =                                                   \
          ::morvane::platform::record_host_bytes(segment_, offset_, record_size);        \
      FIELDS(MORVANE_RECORD_DIRECT_FIELD)                                                \
      /* Whether the fields are reached at the host bytes (the record is in one run). */ \
      bool direct() const { return host_ != nullptr; }                                   \
      operator view() const { return view{segment_, offset_}; }                          \
    };                                                                                   \
  };
