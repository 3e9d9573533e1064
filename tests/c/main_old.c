/*
 * A main in the old parameter style, with types declared after the list, prints argc.
 */
#include <stdio.h>
main(argc, argv)
int argc;
char **argv;
{
    printf("old %d\n", argc);
}
