/* Signals, raised only by the program itself (raise, abort). */
#ifndef __MORVANE_SIGNAL_H
#define __MORVANE_SIGNAL_H
/* Declares signal and raise with their signal numbers and special handler values. */
typedef int sig_atomic_t;
void __morvane_default_signal_handler(int sig);
void __morvane_ignore_signal_handler(int sig);
void __morvane_error_signal_handler(int sig);
/* These are addresses of real functions, so they have signal's handler type without a cast from an
   integer. */
#define SIG_DFL (&__morvane_default_signal_handler)
#define SIG_IGN (&__morvane_ignore_signal_handler)
#define SIG_ERR (&__morvane_error_signal_handler)
#define SIGABRT 1
#define SIGINT 2
#define SIGILL 4
#define SIGFPE 8
#define SIGSEGV 11
#define SIGTERM 15
void (*signal(int sig, void (*handler)(int)))(int);
int raise(int sig);
#endif
