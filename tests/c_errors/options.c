/* Translates only with -I for its header, GREETING defined and REMOVED undefined. */
#include "options.h"
#ifndef GREETING
#error GREETING is not defined
#endif
#ifdef REMOVED
#error REMOVED is defined
#endif
int main(void) { return FROM_HEADER + GREETING; }
