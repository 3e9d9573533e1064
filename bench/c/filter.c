/* Copies the lines of standard input that hold the first argument to standard output.
   Standard output is made fully buffered, as a C library makes it when it is a file;
   this library keeps it line buffered unless told otherwise. */
#include <stdio.h>
#include <string.h>

int main(int argc, char *argv[])
{
    static char line[256];
    long kept = 0;

    if (argc < 2) {
        fputs("usage: filter TEXT\n", stderr);
        return 2;
    }
    setvbuf(stdout, NULL, _IOFBF, BUFSIZ);
    while (fgets(line, sizeof line, stdin) != NULL) {
        if (strstr(line, argv[1]) != NULL) {
            fputs(line, stdout);
            kept++;
        }
    }
    return kept > 0 ? 0 : 1;
}
