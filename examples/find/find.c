/* find [/V] [/C] [/N] [/I] "string" [file...]: DOS's FIND. Writes the lines of each file,
   or of standard input, that hold the string; for a file, first a blank line and the
   header "---------- NAME". /V writes the lines that do not hold it, /N puts "[n]", the
   line's number, before each, /C writes only their count ("---------- NAME: n" for a
   file), /I compares without regard to case. The command line has no quoting: the
   string runs from a word that starts with a quote to one that ends with a quote,
   blanks and all; "" inside it stands for one quote. An empty string is in no line.
   Exit status 0 when a line was written or counted, 1 when none was, 2 on an error (a
   bad command line, a file that cannot be read). */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_LINE 65535u /* a line and its NUL fit one segment */

static int invert, count_only, numbers, ignore_case;
static char pattern[128]; /* the command tail holds at most 126 characters */

static char *line;       /* the line being read, without its newline */
static size_t line_size; /* the bytes allocated for it */

static void usage(void)
{
    fprintf(stderr, "usage: find [/V] [/C] [/N] [/I] \"string\" [file...]\n");
}

/* Reads a switch; 0 when it is none of /V /C /N /I. */
static int read_switch(const char *arg)
{
    if (arg[1] == '\0' || arg[2] != '\0')
        return 0;
    switch (toupper((unsigned char)arg[1])) {
    case 'V': invert = 1; break;
    case 'C': count_only = 1; break;
    case 'N': numbers = 1; break;
    case 'I': ignore_case = 1; break;
    default: return 0;
    }
    return 1;
}

/* Takes the quoted string that starts at argv[*a] into pattern, leaving *a on its last
   word; 0 when there is no closing quote at the end of a word. The words were split at
   single blanks, so joining them with one blank gives back the string as typed. */
static int read_string(int argc, char *argv[], int *a)
{
    const char *p = argv[*a];
    size_t n = 0;
    if (*p++ != '"')
        return 0;
    for (;;) {
        if (*p == '\0') {
            if (*a + 1 >= argc)
                return 0;
            pattern[n++] = ' ';
            p = argv[++*a];
        } else if (*p == '"' && p[1] == '"') {
            pattern[n++] = '"';
            p += 2;
        } else if (*p == '"') {
            pattern[n] = '\0';
            return p[1] == '\0';
        } else {
            pattern[n++] = *p++;
        }
    }
}

/* Whether text holds the string, without regard to case under /I. */
static int holds(const char *text)
{
    size_t i;
    if (pattern[0] == '\0')
        return 0;
    if (!ignore_case)
        return strstr(text, pattern) != NULL;
    for (; *text != '\0'; text++) {
        for (i = 0; pattern[i] != '\0'; i++)
            if (tolower((unsigned char)text[i]) != tolower((unsigned char)pattern[i]))
                break;
        if (pattern[i] == '\0')
            return 1;
    }
    return 0;
}

/* Doubles the line's buffer, up to a segment; ends the program when it cannot. */
static void grow_line(const char *name)
{
    size_t size = line_size <= MAX_LINE / 2 ? line_size * 2 : MAX_LINE;
    char *grown;
    if (size == line_size) {
        fprintf(stderr, "find: a line of %s is too long (more than %u characters)\n", name,
                MAX_LINE - 1);
        exit(2);
    }
    grown = realloc(line, size);
    if (grown == NULL) {
        fprintf(stderr, "find: out of memory\n");
        exit(2);
    }
    line = grown;
    line_size = size;
}

/* Reads the next line of f into line and its length into *length; 0 at the end. */
static int read_line(FILE *f, const char *name, size_t *length)
{
    size_t n = 0;
    int c;
    while ((c = getc(f)) != EOF && c != '\n') {
        if (n + 1 == line_size)
            grow_line(name);
        line[n++] = (char)c;
    }
    line[n] = '\0';
    *length = n;
    return c != EOF || n > 0;
}

static void print_header(const char *name)
{
    printf("\n---------- ");
    for (; *name != '\0'; name++)
        putchar(toupper((unsigned char)*name));
}

/* Searches f as the switches say; the number of lines selected, or -1 when f could not
   be read (reported). name is NULL for standard input, which has no header. */
static long search(FILE *f, const char *name)
{
    const char *shown = name != NULL ? name : "standard input";
    long number = 0, selected = 0;
    size_t length;

    if (name != NULL && !count_only) {
        print_header(name);
        putchar('\n');
    }
    while (read_line(f, shown, &length)) {
        number++;
        if (holds(line) == invert)
            continue;
        selected++;
        if (count_only)
            continue;
        if (numbers)
            printf("[%ld]", number);
        fwrite(line, 1, length, stdout);
        putchar('\n');
    }
    if (ferror(f)) {
        fprintf(stderr, "find: cannot read %s (DOS error %d)\n", shown, errno);
        return -1;
    }
    if (count_only && name != NULL) {
        print_header(name);
        printf(": %ld\n", selected);
    } else if (count_only) {
        printf("%ld\n", selected);
    }
    return selected;
}

int main(int argc, char *argv[])
{
    char *files[20]; /* argv holds at most 18 arguments */
    int a, nfiles = 0, have_string = 0, failed = 0, i;
    long found = 0, selected;
    FILE *f;

    for (a = 1; a < argc; a++) {
        if (argv[a][0] == '\0')
            continue; /* two blanks in a row */
        if (argv[a][0] == '/') {
            if (!read_switch(argv[a])) {
                fprintf(stderr, "find: invalid switch %s\n", argv[a]);
                usage();
                return 2;
            }
        } else if (have_string) {
            files[nfiles++] = argv[a];
        } else if (read_string(argc, argv, &a)) {
            have_string = 1;
        } else {
            fprintf(stderr, "find: the string must be given in quotes\n");
            usage();
            return 2;
        }
    }
    if (!have_string) {
        usage();
        return 2;
    }
    line_size = 256;
    line = malloc(line_size);
    if (line == NULL) {
        fprintf(stderr, "find: out of memory\n");
        return 2;
    }

    if (nfiles == 0) {
        found = search(stdin, NULL);
        failed = found < 0;
    }
    for (i = 0; i < nfiles; i++) {
        f = fopen(files[i], "r");
        if (f == NULL) {
            fprintf(stderr, "find: cannot open %s (DOS error %d)\n", files[i], errno);
            failed = 1;
            continue;
        }
        selected = search(f, files[i]);
        fclose(f);
        if (selected < 0)
            failed = 1;
        else
            found += selected;
    }
    if (fflush(stdout) == EOF || ferror(stdout)) {
        fprintf(stderr, "find: cannot write the output (DOS error %d)\n", errno);
        return 2;
    }
    return failed ? 2 : found > 0 ? 0 : 1;
}
