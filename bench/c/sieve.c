/* The sieve of Eratosthenes over an 8 KB array of flags, run again and again. */
#include <stdio.h>

#define SIZE 8192
#define ROUNDS 200

static char flags[SIZE];

static int sieve(void)
{
    int i, k, count = 0;

    for (i = 0; i < SIZE; i++)
        flags[i] = 1;
    for (i = 2; i < SIZE; i++) {
        if (flags[i]) {
            for (k = i + i; k < SIZE; k += i)
                flags[k] = 0;
            count++;
        }
    }
    return count;
}

int main(void)
{
    int round, count = 0;

    for (round = 0; round < ROUNDS; round++)
        count = sieve();
    printf("%d primes below %d\n", count, SIZE);
    return 0;
}
