/* sort [/R] [/+n] [file]: DOS's SORT. Reads the file, or standard input, and writes its
   lines in order: letters compared without regard to case (as capitals), other
   characters by their codes, from column n (the first is 1) when /+n is given, in
   reverse order with /R. Lines whose keys are equal keep their input order. As DOS's
   SORT, it holds the whole input in one 64 KB segment. Exit status 1 for a bad command
   line, a file that cannot be read, input too large, or output that cannot be written. */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#define TEXT_SIZE 65535u /* the input, and a NUL after its last line */
#define MAX_LINES (65535u / sizeof(char *))

static int reverse;
static unsigned long column = 1;

static void usage(void)
{
    fprintf(stderr, "usage: sort [/R] [/+n] [file]\n");
}

/* The part of a line that is compared: from the column on, empty when it is shorter. */
static const char *key(const char *line)
{
    unsigned long i;
    for (i = 1; i < column && *line != '\0'; i++)
        line++;
    return line;
}

static int compare_keys(const char *a, const char *b)
{
    while (*a != '\0' && toupper((unsigned char)*a) == toupper((unsigned char)*b)) {
        a++;
        b++;
    }
    return toupper((unsigned char)*a) - toupper((unsigned char)*b);
}

/* qsort's comparison of two lines; all lie in one buffer, so their addresses give their
   input order. */
static int compare_lines(const void *a, const void *b)
{
    const char *x = *(const char *const *)a;
    const char *y = *(const char *const *)b;
    int order = compare_keys(key(x), key(y));
    if (reverse)
        order = -order;
    if (order == 0)
        order = (x > y) - (x < y);
    return order;
}

/* Reads a switch; 0 when it is not one of /R and /+n. */
static int read_switch(const char *arg)
{
    char *end;
    if (toupper((unsigned char)arg[1]) == 'R' && arg[2] == '\0') {
        reverse = 1;
        return 1;
    }
    if (arg[1] != '+' || !isdigit((unsigned char)arg[2]))
        return 0;
    column = strtoul(arg + 2, &end, 10);
    return *end == '\0' && end - (arg + 2) <= 5 && column >= 1 && column <= 65535ul;
}

/* Reads all of f into text; its size, or TEXT_SIZE when it does not fit. */
static size_t read_all(FILE *f, char *text)
{
    size_t n = 0, got;
    while (n < TEXT_SIZE - 1 && (got = fread(text + n, 1, TEXT_SIZE - 1 - n, f)) > 0)
        n += got;
    if (n == TEXT_SIZE - 1 && getc(f) != EOF)
        return TEXT_SIZE;
    return n;
}

/* Cuts text into lines in place (each newline becomes a NUL) and notes where each
   starts; returns their number. A last line without a newline counts too. */
static size_t split_lines(char *text, size_t n, char **lines)
{
    size_t count = 0, start = 0, i;
    for (i = 0; i < n; i++) {
        if (text[i] == '\n') {
            text[i] = '\0';
            lines[count++] = text + start;
            start = i + 1;
        }
    }
    if (start < n) {
        text[n] = '\0';
        lines[count++] = text + start;
    }
    return count;
}

static size_t count_lines(const char *text, size_t n)
{
    size_t count = 0, i;
    for (i = 0; i < n; i++)
        if (text[i] == '\n')
            count++;
    return count + (n > 0 && text[n - 1] != '\n');
}

int main(int argc, char *argv[])
{
    const char *name = NULL;
    FILE *in = stdin;
    char *text;
    char **lines;
    size_t n, count, i;
    int a;

    for (a = 1; a < argc; a++) {
        if (argv[a][0] == '\0')
            continue; /* two blanks in a row */
        if (argv[a][0] == '/') {
            if (!read_switch(argv[a])) {
                fprintf(stderr, "sort: invalid switch %s\n", argv[a]);
                usage();
                return 1;
            }
        } else if (name == NULL) {
            name = argv[a];
        } else {
            fprintf(stderr, "sort: only one file may be named\n");
            usage();
            return 1;
        }
    }
    if (name != NULL) {
        in = fopen(name, "r");
        if (in == NULL) {
            fprintf(stderr, "sort: cannot open %s (DOS error %d)\n", name, errno);
            return 1;
        }
    } else {
        name = "standard input";
    }

    text = malloc(TEXT_SIZE);
    if (text == NULL) {
        fprintf(stderr, "sort: out of memory\n");
        return 1;
    }
    n = read_all(in, text);
    if (ferror(in)) {
        fprintf(stderr, "sort: cannot read %s (DOS error %d)\n", name, errno);
        return 1;
    }
    if (n == TEXT_SIZE) {
        fprintf(stderr, "sort: %s is too large (more than %u characters)\n", name,
                TEXT_SIZE - 1);
        return 1;
    }
    count = count_lines(text, n);
    if (count > MAX_LINES) {
        fprintf(stderr, "sort: %s has too many lines (more than %u)\n", name, MAX_LINES);
        return 1;
    }
    lines = malloc(count > 0 ? count * sizeof *lines : 1);
    if (lines == NULL) {
        fprintf(stderr, "sort: out of memory\n");
        return 1;
    }
    split_lines(text, n, lines);

    qsort(lines, count, sizeof *lines, compare_lines);
    for (i = 0; i < count; i++)
        puts(lines[i]);
    if (fflush(stdout) == EOF || ferror(stdout)) {
        fprintf(stderr, "sort: cannot write the output (DOS error %d)\n", errno);
        return 1;
    }
    return 0;
}
