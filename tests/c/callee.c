/*
 * Prints its argument count and last argument, then returns status 4.
 */
#include <stdio.h>

int main(int argc, char *argv[])
{
    printf("callee %d %s\n", argc, argv[argc - 1]);
    return 4;
}
