// Host traps in program code: a division that traps on the host (SIGFPE, a t_int division
// by zero) becomes the machine's divide-overflow fault.
#pragma once

#include <morvane/platform/dos.h>

namespace morvane::platform {

// How a trap becomes the fault. `unwind`: the signal handler throws the fault, as a call
// would, so that only the program that trapped ends (a child alone); the code that traps
// must then be compiled with -fnon-call-exceptions, which tells the compiler that a
// trapping instruction may throw (morvane_program builds programs so with GCC). `stop`,
// for a compiler that cannot unwind from a trap: the fault's line is written on the
// host's standard error and the process exits with fault_exit_code at once.
enum class trap_ending { unwind, stop };

// While it lives, a SIGFPE from an integer division made while a machine is active ends
// as the divide-overflow fault at CS:0000 of the running program; any other SIGFPE keeps
// the host's default action. One scope at a time: it replaces the process's handler and
// puts the previous one back. `program` names the top program in the line that `stop`
// writes.
class host_trap_scope {
 public:
  host_trap_scope(trap_ending how, const char *program);
  ~host_trap_scope();
  host_trap_scope(const host_trap_scope &) = delete;
  host_trap_scope &operator=(const host_trap_scope &) = delete;
};

}  // namespace morvane::platform
