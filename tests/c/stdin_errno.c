/* errno after a failed fopen, and standard input read to its end; getchar, getc,
   putchar and putc as macros and as the functions behind them (named in parentheses, or
   by address). */
#include <stdio.h>
#include <errno.h>

int main(void)
{
    FILE *f = fopen("MISSING.TXT", "r");
    int (*get)(FILE *) = getc;
    int (*put)(int, FILE *) = putc;
    long chars = 0, lines = 0;
    int c;
    printf("%d %d\n", f == NULL, errno);
    c = (getchar)();
    while (c != EOF) {
        chars++;
        if (c == '\n') lines++;
        switch (chars % 3) {
        case 0: c = getchar(); break;
        case 1: c = getc(stdin); break;
        default: c = get(stdin); break;
        }
    }
    printf("%ld", chars);
    putchar(' ');
    printf("%ld", lines);
    put('\n', stdout);
    return 0;
}
