/* The host side of the C program benchmarks: glibc's stdin and stdout are variables,
   pointed at the files for the run and back afterwards. */
#include "c_native_runner.h"

#include <stdio.h>
#include <time.h>

static double now_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

double native_run_seconds(native_main main_function, int argc, char **argv,
                          const char *input_path, const char *output_path, int *status)
{
    FILE *in = fopen(input_path ? input_path : "/dev/null", "r");
    FILE *out = fopen(output_path, "w");
    FILE *saved_in = stdin, *saved_out = stdout;
    double start, seconds;

    if (!in || !out) {
        if (in)
            fclose(in);
        if (out)
            fclose(out);
        return -1;
    }
    stdin = in;
    stdout = out;
    start = now_seconds();
    *status = main_function(argc, argv);
    fflush(stdout);
    seconds = now_seconds() - start;
    stdin = saved_in;
    stdout = saved_out;
    fclose(in);
    fclose(out);
    return seconds;
}
