/* Common definitions of the 16-bit large-model target: size_t and ptrdiff_t are
   16 bits, every pointer is far (segment and offset). */
#ifndef __MORVANE_STDDEF_H
#define __MORVANE_STDDEF_H
#ifndef __MORVANE_SIZE_T
#define __MORVANE_SIZE_T
typedef unsigned int size_t;
#endif
typedef int ptrdiff_t;
#ifndef NULL
#define NULL ((void *)0)
#endif
#define offsetof(type, member) __builtin_offsetof(type, member)
#endif
