/* Sizes and offsets: no padding anywhere, bit-fields in 16-bit units. */
#include <stdio.h>
#include <stddef.h>

/* The 4-bit field still takes a whole 16-bit unit, so c sits at offset 2 and the size is 3, odd
   because no tail padding is added. */
struct unit_then_char { unsigned f:4; char c; };
/* With no padding the offsets are running sums of the sizes: b 1, c 3, d 7, e 10, p 18, and 22
   bytes in total. */
struct mixed { char a; int b; long c; char d[3]; double e; char *p; };
/* A field that does not fit the rest of its unit starts a new one: 10 + 10 and 10 + 12 both pass
   16 bits, so three units make 6 bytes. */
struct split { unsigned a:10; unsigned b:10; unsigned c:12; };
/* The zero-width field closes the unit, so b opens a second one and the size is 4 although 6 bits
   would fit in one. */
struct closed { unsigned a:3; unsigned :0; unsigned b:3; };
union word { unsigned w; struct { unsigned lo:4, mid:8, hi:4; } b; };
struct signs { int plain:3; signed s:3; unsigned u:3; };
enum colour { red, green = 5, blue };
typedef int (*fn)(void);

int main(void)
{
    union word w;
    struct signs s;
    printf("scalars %d %d %d %d %d %d %d\n", (int)sizeof(char), (int)sizeof(short), (int)sizeof(int),
           (int)sizeof(long), (int)sizeof(float), (int)sizeof(double), (int)sizeof(long double));
    printf("pointers %d %d %d %d\n", (int)sizeof(char *), (int)sizeof(void *), (int)sizeof(fn),
           (int)sizeof(size_t) + (int)sizeof(ptrdiff_t));
    printf("unit %d %d\n", (int)sizeof(struct unit_then_char), (int)offsetof(struct unit_then_char, c));
    printf("mixed %d %d %d %d %d %d\n", (int)sizeof(struct mixed), (int)offsetof(struct mixed, b),
           (int)offsetof(struct mixed, c), (int)offsetof(struct mixed, d), (int)offsetof(struct mixed, e),
           (int)offsetof(struct mixed, p));
    printf("split %d closed %d union %d enum %d %d\n", (int)sizeof(struct split), (int)sizeof(struct closed),
           (int)sizeof(union word), (int)sizeof(enum colour), blue);
    printf("arrays %d %d\n", (int)sizeof(int[3][4]), (int)sizeof(struct mixed[2]));
    w.w = 0xABCD;
    /* Fields fill a unit from its low bits: ABCDh gives lo Dh, mid BCh and hi Ah. */
    printf("bits %X %X %X\n", w.b.lo, w.b.mid, w.b.hi);
    /* Replaces bits 4 to 11 alone, so ABCDh becomes A12Dh. */
    w.b.mid = 0x12;
    printf("word %X\n", w.w);
    /* A plain int field is signed here: 7 in three bits reads back as -1, while the unsigned field
       keeps 7. */
    s.plain = 7; s.s = -1; s.u = 7;
    printf("signs %d %d %d\n", s.plain, s.s, s.u);
    return 0;
}
