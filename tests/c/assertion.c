/* assert: a failed assertion's message and status 1; NDEBUG removes it. */
#include <stdio.h>
#include <assert.h>

int main(int argc, char *argv[])
{
    assert(argc >= 1);
    printf("checked\n");
    assert(argc == 1);
    return 0;
}
