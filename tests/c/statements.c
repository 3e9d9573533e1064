/* Every statement of C90: switch with fall-through, Duff's device, goto past a
   declaration and into a block, the loops, comma, conditional, compound assignment,
   shadowing, arrays of arrays, pointers to arrays and incomplete types. */
#include <stdio.h>

struct later;
struct later *forward;
struct later { int value; };

void duff(char *to, const char *from, int count)
{
    int n = (count + 3) / 4;
    switch (count % 4) {
    case 0: do { *to++ = *from++;
    case 3:      *to++ = *from++;
    case 2:      *to++ = *from++;
    case 1:      *to++ = *from++;
            } while (--n > 0);
    }
}

const char *kind(int c)
{
    switch (c) {
    case 'a': case 'e':
        return "vowel";
    case -1:
        return "end";
    default:
        return "other";
    }
}

int main(void)
{
    char copy[16];
    int grid[3][4], (*row)[4], i, j, n = 0, x = 1;
    struct later item;
    unsigned char byte = 250;
    for (i = 0; i < 3; i++)
        for (j = 0; j < 4; j++)
            grid[i][j] = i * 10 + j;
    row = grid + 1;
    printf("%d %d %d\n", grid[2][3], (*row)[2], row[1][0]);
    duff(copy, "duff's device", 14);
    printf("%s %s %s %s\n", copy, kind('e'), kind(-1), kind('z'));
    i = 0;
    do n += i; while (++i < 5);
    while (n > 100) n--;
    for (i = 0, j = 10; i < j; i++, j--) n++;
    printf("%d %d\n", n, (n > 10 ? n : -n));
    n += 3; n -= 1; n *= 2; n /= 3; n %= 7; n <<= 4; n >>= 1; n |= 1; n &= 0x1F; n ^= 3;
    byte += 10;
    printf("%d %d\n", n, byte);
    { int x = 2; { int x = 3; printf("%d", x); } printf("%d", x); }
    printf("%d\n", x);
    forward = &item;
    forward->value = 99;
    printf("%d\n", item.value);
    goto skip;
    {
        int inner = 5;
    into:
        inner = 6;
        printf("into %d\n", inner);
        goto done;
    }
skip:
    goto into;
done:
    return 0;
}
