/*
 * With NDEBUG defined before assert.h, assert(0) expands to nothing and the program goes on to
 * print.
 */
#define NDEBUG
#include <assert.h>
#include <stdio.h>

int main(void)
{
    assert(0);
    printf("not checked\n");
    return 0;
}
