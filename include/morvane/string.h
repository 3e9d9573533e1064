// Strings and memory blocks over far pointers. Characters compare as unsigned chars; the
// comparisons return exactly -1, 0 or 1.
#pragma once

#include <morvane/stddef.h>

namespace morvane {

// The two blocks must not overlap; memmove is the one that allows it.
far_ptr<void> memcpy(far_ptr<void> dst, far_ptr<const void> src, size_t n);
far_ptr<void> memmove(far_ptr<void> dst, far_ptr<const void> src, size_t n);
far_ptr<char> strcpy(far_ptr<char> dst, far_ptr<const char> src);
// Pads with zeros up to n, but writes no terminator when src has n or more characters: with n = 4,
// "ab" gives a, b, 0, 0 and "abcd" ends unterminated.
far_ptr<char> strncpy(far_ptr<char> dst, far_ptr<const char> src, size_t n);
far_ptr<char> strcat(far_ptr<char> dst, far_ptr<const char> src);
// Needs room for the old text, up to n more characters and a terminator.
far_ptr<char> strncat(far_ptr<char> dst, far_ptr<const char> src, size_t n);

t_int memcmp(far_ptr<const void> a, far_ptr<const void> b, size_t n);
t_int strcmp(far_ptr<const char> a, far_ptr<const char> b);
t_int strcoll(far_ptr<const char> a, far_ptr<const char> b);
t_int strncmp(far_ptr<const char> a, far_ptr<const char> b, size_t n);
size_t strxfrm(far_ptr<char> dst, far_ptr<const char> src, size_t n);

far_ptr<void> memchr(far_ptr<const void> s, t_int c, size_t n);
// The terminator counts as part of the string, so c = 0 finds the end.
far_ptr<char> strchr(far_ptr<const char> s, t_int c);
size_t strcspn(far_ptr<const char> s, far_ptr<const char> set);
far_ptr<char> strpbrk(far_ptr<const char> s, far_ptr<const char> set);
far_ptr<char> strrchr(far_ptr<const char> s, t_int c);
size_t strspn(far_ptr<const char> s, far_ptr<const char> set);
far_ptr<char> strstr(far_ptr<const char> s, far_ptr<const char> sub);
// Writes zeros over delimiters in s; a null s continues the previous scan.
far_ptr<char> strtok(far_ptr<char> s, far_ptr<const char> delims);

far_ptr<void> memset(far_ptr<void> s, t_int c, size_t n);
far_ptr<char> strerror(t_int errnum);
size_t strlen(far_ptr<const char> s);

}  // namespace morvane
