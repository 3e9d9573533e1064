#include <cstdint>

#include "read_dos_version.h"

namespace osstamp {

namespace platform = morvane::platform;

std::uint16_t read_dos_version(const platform::settings &settings) {
  platform::machine machine(platform::diagnostic_channel::host_stderr());
  platform::dos kernel(machine, settings, platform::host_executable_io());
  platform::registers in;
  in.ax = 0x3000;
  platform::registers out = platform::dos_call(machine, in);
  // AL holds the major version, AH the minor; nothing else of the reply is used.
  return static_cast<std::uint16_t>(out.al() << 8 | out.ah());
}

}  // namespace osstamp
