// The program's entry routine and the C-level start and end.
#pragma once

#include <morvane/program.h>

namespace morvane {

// Entered by DOS with DS = ES = PSP; never returns.
[[noreturn]] void entry_routine(const program_main &main);
t_int lib_start(far_ptr<u8> psp, const program_main &main);
[[noreturn]] void lib_terminate(t_int status);

}  // namespace morvane
