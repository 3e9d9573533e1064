/* calc: reads lines "A op B" from standard input and prints each result. A and B are
   decimal long numbers, possibly negative; op is one of + - * / % (the quotient is
   truncated toward zero, the remainder takes the sign of A); blanks (at least one)
   separate the three. Lines of blanks are skipped. A line that cannot be read, a
   division by zero or a result beyond a long is reported on standard error with its
   line number and skipped. Exit status 1 when any line was bad, 2 when calc is given
   arguments, else 0.
   The library's strtol and sscanf take no sign or blanks, so calc takes those itself. */
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define LINE_SIZE 128

/* A line and its words, each large enough for a whole line. */
static char text[LINE_SIZE], first[LINE_SIZE], op[LINE_SIZE], second[LINE_SIZE];
static char extra[LINE_SIZE];
static long line_number;
static int bad_lines;

static void report(const char *what, const char *word)
{
    fprintf(stderr, "calc: line %ld: %s%s\n", line_number, what, word);
    bad_lines++;
}

/* Turns each run of blanks into one blank and drops the blanks at either end, so that
   sscanf, whose format blank matches exactly one blank, splits the words. */
static void squeeze_blanks(char *s)
{
    char *from, *to = s;
    for (from = s; *from != '\0'; from++) {
        if (!isspace((unsigned char)*from))
            *to++ = *from;
        else if (to > s && to[-1] != ' ')
            *to++ = ' ';
    }
    if (to > s && to[-1] == ' ')
        to--;
    *to = '\0';
}

/* Reads word, a decimal long with an optional sign, into *value; 0 (reported) when it
   is no number or out of range. */
static int read_operand(const char *word, long *value)
{
    int negative = word[0] == '-';
    const char *digits = word + (word[0] == '-' || word[0] == '+');
    char *end;
    size_t length;

    while (digits[0] == '0' && digits[1] != '\0')
        digits++; /* leading zeros */
    *value = strtol(digits, &end, 10);
    if (end == digits || *end != '\0') {
        report("not a number: ", word);
        return 0;
    }
    length = end - digits;
    if (length > 10 ||
        (length == 10 && strcmp(digits, negative ? "2147483648" : "2147483647") > 0)) {
        report("number out of range: ", word);
        return 0;
    }
    /* strtol wraps: 2147483648 came back as LONG_MIN, which is already -2147483648. */
    if (negative && *value != LONG_MIN)
        *value = -*value;
    return 1;
}

/* a op b into *result; NULL, or what went wrong. */
static const char *calculate(long a, char op, long b, long *result)
{
    switch (op) {
    case '+':
        if ((b > 0 && a > LONG_MAX - b) || (b < 0 && a < LONG_MIN - b))
            return "result out of range";
        *result = a + b;
        return NULL;
    case '-':
        if ((b < 0 && a > LONG_MAX + b) || (b > 0 && a < LONG_MIN + b))
            return "result out of range";
        *result = a - b;
        return NULL;
    case '*':
        if ((a > 0 && b > 0 && a > LONG_MAX / b) || (a > 0 && b < 0 && b < LONG_MIN / a) ||
            (a < 0 && b > 0 && a < LONG_MIN / b) || (a < 0 && b < 0 && a < LONG_MAX / b))
            return "result out of range";
        *result = a * b;
        return NULL;
    case '/':
    case '%':
        if (b == 0)
            return "division by zero";
        if (a == LONG_MIN && b == -1) {
            if (op == '/')
                return "result out of range";
            *result = 0;
            return NULL;
        }
        *result = op == '/' ? a / b : a % b;
        return NULL;
    }
    return "unknown operator";
}

/* Reads and calculates the line in text, without its newline. */
static void calculate_line(void)
{
    long a, b, result;
    const char *failure;

    squeeze_blanks(text);
    if (text[0] == '\0')
        return;
    if (sscanf(text, "%s %s %s %s", first, op, second, extra) != 3) {
        report("expected A op B: ", text);
        return;
    }
    if (!read_operand(first, &a) || !read_operand(second, &b))
        return;
    if (op[1] != '\0' || strchr("+-*/%", op[0]) == NULL) {
        report("unknown operator: ", op);
        return;
    }
    failure = calculate(a, op[0], b, &result);
    if (failure != NULL)
        report(failure, "");
    else
        printf("%ld\n", result);
}

int main(int argc, char *argv[])
{
    size_t length;
    int c;

    if (argc > 1) {
        fprintf(stderr, "usage: calc (reads lines \"A op B\" from standard input)\n");
        return 2;
    }
    while (fgets(text, sizeof text, stdin) != NULL) {
        line_number++;
        length = strlen(text);
        if (length > 0 && text[length - 1] == '\n') {
            text[length - 1] = '\0';
        } else if (length == sizeof text - 1 && (c = getchar()) != EOF && c != '\n') {
            /* The buffer is full and the line goes on: skip the rest of it. */
            while ((c = getchar()) != EOF && c != '\n')
                ;
            report("line too long", "");
            continue;
        }
        calculate_line();
    }
    if (ferror(stdin)) {
        fprintf(stderr, "calc: cannot read standard input (DOS error %d)\n", errno);
        return 1;
    }
    return bad_lines > 0;
}
