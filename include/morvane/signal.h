// Signals: a table of handlers in the library's static data, raised only by the program
// itself (raise, abort). The numbers 1 to 15 index the table; the six named signals take
// the numbers DOS C compilers and POSIX give them.
#pragma once

#include <morvane/stddef.h>

namespace morvane {

using sig_atomic_t = t_int;
using signal_handler = far_fn<void(t_int)>;

signal_handler signal(t_int sig, signal_handler handler);
t_int raise(t_int sig);

// The functions whose code addresses are SIG_DFL, SIG_IGN and SIG_ERR.
void default_signal_handler(t_int sig);
void ignore_signal_handler(t_int sig);
void error_signal_handler(t_int sig);

}  // namespace morvane

#undef SIG_DFL
#define SIG_DFL \
  (::morvane::signal_handler(::morvane::far_function<::morvane::default_signal_handler>))
#undef SIG_IGN
#define SIG_IGN \
  (::morvane::signal_handler(::morvane::far_function<::morvane::ignore_signal_handler>))
#undef SIG_ERR
#define SIG_ERR \
  (::morvane::signal_handler(::morvane::far_function<::morvane::error_signal_handler>))
#undef SIGABRT
#define SIGABRT 1
#undef SIGINT
#define SIGINT 2
#undef SIGILL
#define SIGILL 4
#undef SIGFPE
#define SIGFPE 8
#undef SIGSEGV
#define SIGSEGV 11
#undef SIGTERM
#define SIGTERM 15
