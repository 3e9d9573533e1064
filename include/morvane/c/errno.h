/* errno: an int in the library's static data; DOS error codes. */
#ifndef __MORVANE_ERRNO_H
#define __MORVANE_ERRNO_H
int *__morvane_errno_location(void);
#define errno (*__morvane_errno_location())
#define EDOM 33
#define ERANGE 34
#endif
