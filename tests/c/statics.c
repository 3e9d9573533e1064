/* Static data: zeroed or initialised, addresses of objects, literals and functions. */
#include <stdio.h>
#include <string.h>

struct entry { const char *name; int (*run)(int); int arg; };
union number { long l; char bytes[4]; };

static int zeroed[3];
int counts[5] = { 1, 2, 3 };
char *msg = "hi";
char *names[] = { "a", "bb", "ccc" };
char word[8] = "text";
/* The four letters fill the array and leave no room for a NUL, which is why main prints it with
   %.4s. */
char exact[4] = "abcd";
int *second = &counts[1];
char *tail = word + 2;
long big = 100000L;
double ratio = 0.25;
/* The low byte is stored first, so bytes[0] is 44h, 'D', and bytes[3] is 41h, 'A'. */
union number n = { 0x41424344L };
/* Two tentative definitions of one name make a single object, initialised to zero. */
int tentative;
int tentative;

static int twice(int x) { return 2 * x; }
static int square(int x) { return x * x; }
struct entry table[] = { { "twice", twice, 4 }, { "square", square, 5 } };
size_t (*measure)(const char *) = strlen;
int (*compare)(const char *, const char *) = strcmp;

int next_id(void)
{
    /* Initialised once and kept between calls, so the first call gives 100 and the next 101. */
    static int id = 100;
    return id++;
}

int main(void)
{
    int i;
    printf("%d %d %d %d\n", zeroed[0] + zeroed[2], counts[2], counts[4], tentative);
    printf("%s %s %s %s %.4s\n", msg, names[1], word, tail, exact);
    printf("%d %ld %d\n", *second, big, (int)(ratio * 100));
    printf("%c%c\n", n.bytes[0], n.bytes[3]);
    for (i = 0; i < 2; i++)
        printf("%s(%d) = %d\n", table[i].name, table[i].arg, table[i].run(table[i].arg));
    printf("%u %d\n", measure(names[2]), compare(names[0], names[1]) < 0);
    /* Called in a statement of its own, because the order in which printf's arguments are
       evaluated is not fixed. */
    i = next_id();
    printf("%d %d\n", i, next_id());
    *second = 9;
    /* second points at counts[1], so the store through it shows here as 9. */
    printf("%d\n", counts[1]);
    return 0;
}
