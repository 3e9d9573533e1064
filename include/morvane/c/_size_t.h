/* size_t and NULL, which several headers define: the 16-bit target's. */
#ifndef __MORVANE_SIZE_T
#define __MORVANE_SIZE_T
typedef unsigned int size_t;
#endif
#ifndef NULL
#define NULL ((void *)0)
#endif
