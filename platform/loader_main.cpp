// The host main of every program executable: the loader. It reads the settings, builds
// the DOS environment and command tail from the host's, and runs the program on a fresh
// machine. Exit status: the DOS exit code; 125 when the loader refuses to start the
// program; 126 when a fault stops the machine.
#include <morvane/platform/dos.h>
#include <morvane/platform/host_traps.h>

extern char **environ;

namespace {

using namespace morvane::platform;

constexpr int status_refused = 125;

// The build says whether program code may throw from a trapping instruction.
#ifdef MORVANE_TRAPS_UNWIND
constexpr trap_ending program_traps = trap_ending::unwind;
#else
constexpr trap_ending program_traps = trap_ending::stop;
#endif

std::string dos_environment(const char *const *envp) {
  std::string block;
  bool has_comspec = false;
  for (; envp && *envp; ++envp) {
    std::string_view entry(*envp);
    if (entry.starts_with("MORVANE_")) continue;
    has_comspec = has_comspec || entry.starts_with("COMSPEC=");
    block.append(entry);
    block += '\0';
  }
  if (!has_comspec) block.append("COMSPEC=C:\\COMMAND.COM", 22).push_back('\0');
  return block;
}

int refuse(const char *program, const std::string &message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  return status_refused;
}

}  // namespace

int main(int argc, char **argv) {
  reopen_closed_standard_descriptors();
  // A write to a closed pipe is DOS's write fault (error 29) for the program, never the
  // end of the host process.
  std::signal(SIGPIPE, SIG_IGN);
  const char *name = MORVANE_PROGRAM_NAME;
  auto configured = settings_from_environment(environ);
  if (auto *message = std::get_if<std::string>(&configured)) return refuse(name, *message);
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail += ' ';
    tail += argv[i];
  }
  if (tail.size() > 126)
    return refuse(name, "command line of " + std::to_string(tail.size()) +
                            " characters: DOS takes at most 126");
  const program_descriptor *program = program_catalog::find(name);
  if (!program) return refuse(name, "no such program in this executable");
  try {
    machine m(diagnostic_channel::host_stderr());
    dos kernel(m, std::get<settings>(configured), host_executable_io());
    host_trap_scope traps(program_traps, name);
    return kernel.run(*program, tail, dos_environment(environ));
  } catch (const load_refused &refused) {
    return refuse(name, refused.message);
  } catch (const machine_fault &fault) {
    std::fprintf(stderr, "%s: fault: %s%s\n", name, fault.message.c_str(),
                 fault_source_text().c_str());
    return fault_exit_code;
  } catch (const std::exception &unusable) {
    // The machine could not be set up, for example a working directory that cannot
    // serve as drive C:.
    return refuse(name, unusable.what());
  }
}
