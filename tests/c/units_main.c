/* Two units: extern names shared, static names each unit's own. */
#include <stdio.h>

extern int shared;
int bump(void);
static int hidden = 1;
static int local_twice(int x) { return 2 * x; }
int total;

int main(void)
{
    int first;
    shared = 10;
    first = bump();
    printf("%d %d %d\n", first, bump(), hidden);
    printf("%d %d\n", local_twice(4), total);
    return 0;
}
