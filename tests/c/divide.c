/* Integer division traps as the 8086 does; long division is the library's. */
#include <stdio.h>
#include <limits.h>

int main(int argc, char *argv[])
{
    int zero = argc - 2, m = INT_MIN, minus = -1;
    long lzero = zero, lmin = LONG_MIN;
    char what = argc > 1 ? argv[1][0] : 'n';
    printf("%ld %ld\n", lmin / -1L, lmin % -1L);
    if (what == 'q') printf("%d\n", 7 / zero);
    if (what == 'r') printf("%d\n", 7 % zero);
    if (what == 'm') printf("%d\n", m / minus);
    if (what == 'o') printf("%d\n", m % minus);
    if (what == 'l') printf("%ld\n", 7L / lzero);
    return 0;
}
