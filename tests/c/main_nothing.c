/*
 * A main without a result prints one line; the expected exit status is 0.
 */
#include <stdio.h>
void main() { printf("void main\n"); }
