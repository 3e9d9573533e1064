/* Sorts 10 000 pseudo-random ints with qsort and a comparison function, a few times
   over fresh numbers, and checks the order. */
#include <stdio.h>
#include <stdlib.h>

#define COUNT 10000
#define ROUNDS 4

static int numbers[COUNT];

/* The same numbers wherever long is 32 bits or more: 0 to 32767. */
static int next_number(unsigned long *seed)
{
    *seed = (*seed * 1103515245UL + 12345UL) & 0xFFFFFFFFUL;
    return (int)((*seed >> 16) & 0x7FFF);
}

static int compare(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    return x < y ? -1 : x > y;
}

int main(void)
{
    int round, i;
    long sum = 0;
    unsigned long seed = 1;

    for (round = 0; round < ROUNDS; round++) {
        for (i = 0; i < COUNT; i++)
            numbers[i] = next_number(&seed);
        qsort(numbers, COUNT, sizeof numbers[0], compare);
        for (i = 1; i < COUNT; i++) {
            if (numbers[i - 1] > numbers[i]) {
                printf("out of order at %d\n", i);
                return 1;
            }
        }
        sum += (long)numbers[0] + numbers[COUNT / 2] + numbers[COUNT - 1];
    }
    printf("sorted %d rounds, %ld\n", ROUNDS, sum);
    return 0;
}
