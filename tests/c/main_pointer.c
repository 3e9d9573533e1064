/*
 * Prints the arguments after the program name, stepping argv up to its closing null pointer.
 */
#include <stdio.h>
int main(int argc, char **argv) { while (*++argv) printf("%s;", *argv); printf("\n"); return 0; }
