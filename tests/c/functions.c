/* Far function pointers: comparators, atexit, signal handlers, tables, pointers passed
   and returned; a call through a pointer of other pushed sizes faults. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>

typedef int (*binary)(int, int);

static int plus(int a, int b) { return a + b; }
static int minus(int a, int b) { return a - b; }
static binary ops[] = { plus, minus };

binary pick(int i) { return ops[i]; }
int apply(binary f, int a, int b) { return f(a, b); }

int by_value(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    /* Comparing instead of subtracting avoids int overflow for values far apart, such as 30000 and
       -30000. */
    return x < y ? -1 : x > y;
}

/* The sorted elements are themselves pointers, so each argument points to a char pointer and is
   dereferenced once before strcmp. */
int by_name(const char **a, const char **b) { return strcmp(*a, *b); }

void goodbye(void) { printf("goodbye\n"); }

void on_signal(int sig) { printf("signal %d\n", sig); }

long wide(long a, long b) { return a + b; }

int main(int argc, char *argv[])
{
    int values[6] = { 5, 3, 9, 1, 7, 3 }, key = 7, i, *found;
    const char *words[4] = { "pear", "apple", "fig", "kiwi" };
    void (*old)(int);
    printf("%d %d %d\n", pick(0)(2, 3), apply(pick(1), 10, 4), (*ops[0])(1, 1));
    qsort(values, 6, sizeof values[0], by_value);
    for (i = 0; i < 6; i++) printf("%d ", values[i]);
    /* bsearch needs the order qsort just made: 1 3 3 5 7 9, where key 7 is at index 4. */
    found = bsearch(&key, values, 6, sizeof values[0], by_value);
    printf("| %d\n", found ? (int)(found - values) : -1);
    qsort(words, 4, sizeof words[0], (int (*)(const void *, const void *))by_name);
    printf("%s %s %s %s\n", words[0], words[1], words[2], words[3]);
    atexit(goodbye);
    old = signal(SIGINT, on_signal);
    printf("%d\n", old == SIG_DFL);
    raise(SIGINT);
    /* signal returns the handler it replaces, so this prints 1 only if on_signal is still
       installed after the raise; SIG_IGN then keeps the next raise silent. */
    printf("%d\n", signal(SIGINT, SIG_IGN) == on_signal);
    raise(SIGINT);
    if (argc > 1) {
        /* wide expects two longs, 8 bytes of arguments, but a call through binary pushes two ints,
           4 bytes. */
        binary wrong = (binary)wide;
        printf("%d\n", wrong(1, 2));
    }
    return 0;
}
