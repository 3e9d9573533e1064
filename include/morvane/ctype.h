// Character classification and case mapping over the library's character tables. Each
// function takes EOF or a character value 0..255; a classifier answers 0 or the value of
// its class bit (isupper('A') is 0x200), not 1. Any other argument is taken by its low
// byte, EOF (-1) excepted: a char above 127 passed unchanged reads the entry of the
// unsigned character, except that character 255 passed so is -1 and reads as EOF.
#pragma once

#include <morvane/stddef.h>

namespace morvane {

t_int isalnum(t_int c);
t_int isalpha(t_int c);
t_int iscntrl(t_int c);
t_int isdigit(t_int c);
t_int isgraph(t_int c);
t_int islower(t_int c);
t_int isprint(t_int c);
t_int ispunct(t_int c);
t_int isspace(t_int c);
t_int isupper(t_int c);
t_int isxdigit(t_int c);
t_int tolower(t_int c);
t_int toupper(t_int c);

}  // namespace morvane
