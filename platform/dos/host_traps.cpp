// A SIGFPE is synchronous: it arrives on the thread that divided, at the dividing
// instruction of program code, which holds no lock of the host's allocator. So its handler
// may build the fault and throw it (with unwinding), as the instruction itself would.
#include <signal.h>
#include <unistd.h>

#include <morvane/platform/host_traps.h>

namespace morvane::platform {

namespace {

// The process's one SIGFPE disposition, as the scope set it.
struct trap_state {
  trap_ending how = trap_ending::unwind;
  const char *program = "";
  struct sigaction previous {};
} traps;

void write_all(const char *text, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(2, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

// "NAME: fault: divide overflow at CCCC:0000", made with what a signal handler may call.
[[noreturn]] void stop_with_divide_fault(u16 code_segment) {
  write_all(traps.program, std::strlen(traps.program));
  char text[] = ": fault: divide overflow at XXXX:0000\n";
  char *digits = std::strchr(text, 'X');
  for (int i = 0; i < 4; ++i) digits[i] = "0123456789ABCDEF"[code_segment >> (12 - 4 * i) & 0xF];
  write_all(text, sizeof text - 1);
  ::_exit(fault_exit_code);
}

void on_trap(int, siginfo_t *info, void *) {
  bool division = info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF;
  if (!division || !has_active_machine()) {
    // Not the machine's: the host's default action, as if no handler were there.
    ::signal(SIGFPE, SIG_DFL);
    ::raise(SIGFPE);
    return;
  }
  if (traps.how == trap_ending::stop) stop_with_divide_fault(active_machine().regs.cs);
  divide_overflow_fault();
}

}  // namespace

host_trap_scope::host_trap_scope(trap_ending how, const char *program) {
  traps.how = how;
  traps.program = program;
  struct sigaction action {};
  action.sa_sigaction = on_trap;
  // SA_NODEFER: a handler left by a throw never returns to unblock SIGFPE, and a trap
  // while SIGFPE is blocked would kill the process.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGFPE, &action, &traps.previous);
}

host_trap_scope::~host_trap_scope() {
  ::sigaction(SIGFPE, &traps.previous, nullptr);
}

}  // namespace morvane::platform
