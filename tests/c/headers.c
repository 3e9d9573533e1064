/* The constants of the library's C headers, printed for comparison with its C++ ones. */
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <errno.h>
#include <stddef.h>
#include <limits.h>
#include <float.h>

int main(void)
{
    printf("%d %d %d %d %d\n", BUFSIZ, EOF, SEEK_SET, SEEK_CUR, SEEK_END);
    printf("%d %d %d\n", _IOFBF, _IOLBF, _IONBF);
    printf("%d %d %d %d\n", FOPEN_MAX, FILENAME_MAX, L_tmpnam, TMP_MAX);
    printf("%d %d %d %d %d %d\n", SIGABRT, SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGTERM);
    printf("%d %d %d %d\n", RAND_MAX, EXIT_SUCCESS, EXIT_FAILURE, MB_CUR_MAX);
    printf("%d %d %u %ld %lu\n", CHAR_BIT, INT_MIN, UINT_MAX, LONG_MIN, ULONG_MAX);
    printf("%d %d %d\n", FLT_DIG, DBL_DIG, DBL_MANT_DIG);
    printf("%d\n", NULL == 0);
    return 0;
}
