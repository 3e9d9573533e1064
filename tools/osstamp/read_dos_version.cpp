#include <cstdint>
#include <utility>

#include "read_dos_version.h"

namespace osstamp {

namespace platform = morvane::platform;

std::uint16_t read_dos_version(const platform::settings &settings) {
  platform::machine machine(platform::diagnostic_channel::host_stderr());
  // Drive C: is the working directory; handles 0, 1 and 2 are the host's own.
  platform::kernel_io io;
  io.drive_root = ".";
  io.in.host_fd = 0;
  io.out.host_fd = 1;
  io.err.host_fd = 2;
  platform::dos kernel(machine, settings, std::move(io));
  platform::registers in;
  in.ax = 0x3000;
  platform::registers out = platform::dos_call(machine, in);
  // AL holds the major version, AH the minor; nothing else of the reply is used.
  return static_cast<std::uint16_t>(out.al() << 8 | out.ah());
}

}  // namespace osstamp
