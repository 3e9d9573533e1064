/* fib(24) by plain recursion, a few times over; unsigned, since 46368 does not fit a
   16-bit int. The argument is read from a volatile object each time, so that no
   compiler computes it once for all rounds. */
#include <stdio.h>

#define ROUNDS 10

static unsigned fib(unsigned n)
{
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

int main(void)
{
    volatile unsigned n = 24;
    int round;
    unsigned long total = 0;

    for (round = 0; round < ROUNDS; round++)
        total += fib(n);
    printf("fib(%u) = %lu over %d rounds\n", (unsigned)n, total / ROUNDS, ROUNDS);
    return 0;
}
