/* errno after a failed fopen, and standard input read to its end. */
#include <stdio.h>
#include <errno.h>

int main(void)
{
    FILE *f = fopen("MISSING.TXT", "r");
    long chars = 0, lines = 0;
    int c;
    printf("%d %d\n", f == NULL, errno);
    while ((c = getchar()) != EOF) {
        chars++;
        if (c == '\n') lines++;
    }
    printf("%ld %ld\n", chars, lines);
    return 0;
}
