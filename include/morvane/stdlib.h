// General utilities: memory blocks, the environment, commands and process end, numeric
// conversion, sorting and searching, random numbers, integer arithmetic and one-byte
// multibyte characters.
#pragma once

#include <morvane/stddef.h>

namespace morvane {

far_ptr<void> malloc(size_t n);
void free(far_ptr<void> p);

t_int atexit(far_fn<void()> func);
[[noreturn]] void exit(t_int status);
[[noreturn]] void abort();

far_ptr<char> getenv(far_ptr<const char> name);
t_int system(far_ptr<const char> command);

far_ptr<void> calloc(size_t nmemb, size_t size);
far_ptr<void> realloc(far_ptr<void> p, size_t n);

// The comparison of qsort and bsearch: a far function of the program taking two far
// pointers (for bsearch the key first); negative, 0 or positive as the first belongs
// before, with or after the second.
using compare_fn = far_fn<t_int(far_ptr<const void>, far_ptr<const void>)>;
void qsort(far_ptr<void> base, size_t count, size_t size, compare_fn compare);
far_ptr<void> bsearch(far_ptr<const void> key, far_ptr<const void> base, size_t count, size_t size,
                      compare_fn compare);

void srand(t_unsigned seed);
t_int rand();

// div_t and ldiv_t: quot first, then rem, as they lie in target memory.
struct div_t {
  t_int quot;
  t_int rem;
};
struct ldiv_t {
  t_long quot;
  t_long rem;
};
// What a failed assert does: "Assertion failed: EXPR, file F, line N" and a newline on
// standard error, then abort.
[[noreturn]] void assert_fail(far_ptr<const char> expression, far_ptr<const char> file, t_int line);

t_int abs(t_int x);
t_long labs(t_long x);
div_t div(t_int numerator, t_int denominator);
ldiv_t ldiv(t_long numerator, t_long denominator);

t_int mblen(far_ptr<const char> s, size_t n);
t_int mbtowc(far_ptr<wchar> pwc, far_ptr<const char> s, size_t n);
t_int wctomb(far_ptr<char> s, wchar wc);
size_t mbstowcs(far_ptr<wchar> dst, far_ptr<const char> src, size_t n);
size_t wcstombs(far_ptr<char> dst, far_ptr<const wchar> src, size_t n);

// Numeric conversion: the digits at the start of s, with no white space, sign, decimal
// point or exponent; the position after them is stored through end when end is not null.
t_long strtol(far_ptr<const char> s, far_ptr<far_ptr<char>> end, t_int base);
t_ulong strtoul(far_ptr<const char> s, far_ptr<far_ptr<char>> end, t_int base);
double strtod(far_ptr<const char> s, far_ptr<far_ptr<char>> end);
t_int atoi(far_ptr<const char> s);
t_long atol(far_ptr<const char> s);
double atof(far_ptr<const char> s);

}  // namespace morvane

namespace morvane::platform {

// div_t and ldiv_t in target memory: a far_ptr<div_t> loads and stores both fields.
template <class Pair>
struct quotient_remainder_traits {
  using field = decltype(Pair::quot);
  static constexpr u16 field_size = target_traits<field>::size;
  static constexpr u16 size = 2 * field_size;
  static Pair load(const machine &m, u16 s, u16 o) {
    return {target_traits<field>::load(m, s, o),
            target_traits<field>::load(m, s, static_cast<u16>(o + field_size))};
  }
  static void store(machine &m, u16 s, u16 o, Pair v) {
    target_traits<field>::store(m, s, o, v.quot);
    target_traits<field>::store(m, s, static_cast<u16>(o + field_size), v.rem);
  }
};
template <>
struct target_traits<morvane::div_t> : quotient_remainder_traits<morvane::div_t> {};
template <>
struct target_traits<morvane::ldiv_t> : quotient_remainder_traits<morvane::ldiv_t> {};

}  // namespace morvane::platform

#undef EXIT_SUCCESS
#define EXIT_SUCCESS 0
#undef EXIT_FAILURE
#define EXIT_FAILURE 1
#undef RAND_MAX
#define RAND_MAX 32767
#undef MB_CUR_MAX
#define MB_CUR_MAX 1
