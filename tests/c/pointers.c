/* Far pointers: arithmetic steps the offset only, comparisons and differences. */
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    char far *p = (char far *)0x1234FFFEL; /* far is what every pointer is */
    int *q = (int *)0x2000FFFCL;
    unsigned long bits;
    int a[4], *first = &a[0], *last = &a[3];
    char *block = malloc(10);
    p += 4;
    q += 3;
    bits = (unsigned long)p;
    printf("%p %p %lX\n", (void *)p, (void *)q, bits);
    printf("%d %d %d\n", last - first, first < last, first == &a[0]);
    printf("%d %d\n", (int)(unsigned)(char *)0x00050010L, (char *)0 == NULL);
    printf("%d\n", block != NULL && (unsigned)((unsigned long)block & 0xFFFF) == 0);
    free(block);
    return 0;
}
