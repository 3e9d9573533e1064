/*
 * Prints argc and the last argument, then returns argc as the exit status.
 */
#include <stdio.h>
int main(int argc, char *argv[]) { printf("%d %s\n", argc, argv[argc - 1]); return argc; }
