/* C90's promotions and conversions on the 16-bit target's sizes. */
#include <stdio.h>

int main(void)
{
    unsigned u = 65535;
    int a = 300, b = 300, m = -32768, big_shift = 16;
    unsigned char c1 = 200, c2 = 100;
    long l = 0x12345678L, minus = -8L;
    char ch = (char)0xFF;
    float third = 1.0f / 3.0f;
    double d = 1.0 / 3.0;

    /* With 16-bit int, -1 converts to 65535u and the first test gives 0; long holds every unsigned
       value, so the second gives 1. */
    printf("compare %d %d\n", -1 < 1u, -1L < 1u);
    /* 32768 does not fit in int, so -32768 is a long of 4 bytes. */
    printf("types %d %d %d\n", (int)sizeof(1u + 1L), (int)sizeof(-32768), (int)sizeof(32767));
    printf("uchar %d %d\n", (unsigned char)200 + (unsigned char)100, c1 + c2);
    printf("wrap %u %u %d %d\n", 65535u + 1, u * u, a * b / 10, m - 1);
    printf("divide %d %d %ld %ld\n", -7 / 2, -7 % 2, -7L / 2, -7L % 2);
    printf("shift %d %d %d %d\n", 1 << big_shift, -5 >> big_shift, 1 << 15, -16 >> 2);
    printf("long shift %ld %ld %ld\n", l << 4, l >> 4, minus >> 1);
    printf("char %d %d\n", ch < 0, ch);
    /* third widens to double but keeps its float rounding, so it differs from d and the last value
       is 0. */
    printf("float %ld %ld %d\n", (long)(third * 3000000.0f), (long)(d * 3000000.0), third == d);
    printf("to int %d %d %u\n", (int)-2.9, (int)(unsigned)40000L, (unsigned)3.99);
    printf("long mix %ld %lu\n", 40000 + 0L, (unsigned long)-1);
    return 0;
}
