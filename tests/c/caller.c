/* Runs the other program of its line through the command interpreter. */
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    int status;
    printf("caller\n");
    status = system("c_callee from caller");
    printf("callee ended with %d\n", status);
    return 0;
}
