/*
 * Fails translation at the include of math.h, a header that is not found.
 */
#include <stdio.h>
#include <math.h>
int main(void) { return 0; }
