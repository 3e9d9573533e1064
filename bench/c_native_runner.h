/* Runs the main of a C program that gcc built on the host C library, inside this
   process, as a shell runs it with its standard input and output redirected to files. */
#ifndef MORVANE_BENCH_C_NATIVE_RUNNER_H
#define MORVANE_BENCH_C_NATIVE_RUNNER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*native_main)(int argc, char **argv);

/* The mains of the benchmark programs, each built from bench/c/NAME.c. */
int bench_native_wc(int argc, char **argv);
int bench_native_sieve(int argc, char **argv);
int bench_native_sort(int argc, char **argv);
int bench_native_filter(int argc, char **argv);
int bench_native_fib(int argc, char **argv);

/* Calls main(argc, argv) with stdin reading input_path (or nothing when it is null)
   and stdout writing output_path afresh, and gives the seconds from the call to the
   flush of stdout after it; -1 when a file cannot be opened. main's result goes to
   *status. */
double native_run_seconds(native_main main_function, int argc, char **argv,
                          const char *input_path, const char *output_path, int *status);

#ifdef __cplusplus
}
#endif

#endif
