// General utilities: memory blocks, process end, numeric conversion.
#pragma once

#include <morvane/stddef.h>

namespace morvane {

far_ptr<void> malloc(size_t n);
void free(far_ptr<void> p);

t_int atexit(far_fn<void()> func);
[[noreturn]] void exit(t_int status);

// Numeric conversion: the digits at the start of s, with no white space, sign, decimal
// point or exponent; the position after them is stored through end when end is not null.
t_long strtol(far_ptr<const char> s, far_ptr<far_ptr<char>> end, t_int base);
t_ulong strtoul(far_ptr<const char> s, far_ptr<far_ptr<char>> end, t_int base);
double strtod(far_ptr<const char> s, far_ptr<far_ptr<char>> end);
t_int atoi(far_ptr<const char> s);
t_long atol(far_ptr<const char> s);
double atof(far_ptr<const char> s);

}  // namespace morvane

#undef EXIT_SUCCESS
#define EXIT_SUCCESS 0
#undef EXIT_FAILURE
#define EXIT_FAILURE 1
#undef RAND_MAX
#define RAND_MAX 32767
#undef MB_CUR_MAX
#define MB_CUR_MAX 1
