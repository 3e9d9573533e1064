// Asks the emulated DOS kernel for its version with DOS function 30h.
#pragma once

#include <cstdint>

#include <morvane/platform/dos.h>

namespace osstamp {

// The version word, major * 256 + minor, from DOS function 30h called with no process
// loaded. The kernel is built for this one call; with tracing on, its trace line goes to
// the host's standard error. Throws std::exception when the kernel cannot start (drive C:
// is the working directory, which must not be the host's root).
std::uint16_t read_dos_version(const morvane::platform::settings &settings);

}  // namespace osstamp
