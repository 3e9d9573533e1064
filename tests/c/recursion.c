/* Unbounded recursion ends with the stack fault of the declared stack. */
#include <stdio.h>

int depth(int n)
{
    char pad[32];
    pad[0] = (char)n;
    if (n == 0)
        return pad[0];
    return depth(n - 1) + 1;
}

int main(int argc, char *argv[])
{
    printf("%d\n", depth(20));
    if (argc > 1)
        printf("%d\n", depth(30000));
    return 0;
}
