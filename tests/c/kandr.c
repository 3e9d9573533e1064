/* Old-style definitions, calls without a prototype and implicit declarations. */
#include <stdio.h>

/* Tells callers that half returns double; the empty list leaves arguments unchecked, so main must
   pass 9.0, not 9. */
double half();

int add(a, b)
int a, b;
{
    return a + b;
}

double scale(x, factor)
float x;
int factor;
{
    return x * factor;
}

char first(s)
char *s;
{
    return *s;
}

int main()
{
    float f = 1.5f;
    printf("%d %d\n", add(2, 3), (int)scale(f, 4));
    printf("%c %d\n", first("kr"), (int)(half(9.0) * 10));
    /* No declaration is in sight here, so the call assumes an int result. */
    printf("%d\n", later(6));
    return 0;
}

double half(x)
double x;
{
    return x / 2;
}

int later(n)
{
    return n * 7;
}
