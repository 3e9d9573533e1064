/* wc FILE: prints the lines, words and bytes of FILE and its name, as wc does. A line is
   a line feed; a word is a run of characters that are not white space; the bytes are
   the file's own, read in binary mode. Exit status 1 for a wrong command line or a file
   that cannot be read. */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>

/* The counts, in the program's static data (zero at start). */
static long lines, words, bytes;
static int in_word;

static char buffer[BUFSIZ];

static void count(const char *text, size_t n)
{
    size_t i;
    for (i = 0; i < n; i++) {
        if (text[i] == '\n')
            lines++;
        if (isspace((unsigned char)text[i])) {
            in_word = 0;
        } else if (!in_word) {
            in_word = 1;
            words++;
        }
    }
    bytes += n;
}

int main(int argc, char *argv[])
{
    FILE *f;
    size_t n;

    if (argc != 2) {
        fprintf(stderr, "usage: wc FILE\n");
        return 1;
    }
    f = fopen(argv[1], "rb");
    if (f == NULL) {
        fprintf(stderr, "wc: cannot open %s (DOS error %d)\n", argv[1], errno);
        return 1;
    }
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        count(buffer, n);
    if (ferror(f)) {
        fprintf(stderr, "wc: cannot read %s (DOS error %d)\n", argv[1], errno);
        return 1;
    }
    fclose(f);
    printf("%7ld %7ld %7ld %s\n", lines, words, bytes, argv[1]);
    return 0;
}
