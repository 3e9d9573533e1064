/* The demonstration program: prints one line and returns 0. */
#include <stdio.h>

int main(void)
{
    printf("hello, world\n");
    return 0;
}
