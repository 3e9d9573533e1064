/* Common definitions of the 16-bit large-model target: size_t and ptrdiff_t are
   16 bits, every pointer is far (segment and offset). */
#ifndef __MORVANE_STDDEF_H
#define __MORVANE_STDDEF_H
#include "_size_t.h"
typedef int ptrdiff_t;
#define offsetof(type, member) __builtin_offsetof(type, member)
#endif
