#include "startup/dos_services.h"
#include "startup/entry.h"
#include "startup/static_data.h"

namespace morvane {

void entry_routine(const program_main &main) {
  platform::machine &m = platform::active_machine();
  // 1. DOS enters with the PSP as the data segment.
  platform::u16 psp = m.regs.ds;
  far_ptr<u8> psp_far(psp, 0);
  // 2. Keep 0x1111 paragraphs and give the rest back for malloc and child programs.
  m.regs.ax = 0x4A00;
  m.regs.es = psp;
  m.regs.bx = 0x1111;
  m.interrupt_21h();
  // 3. The library's data segment, fixed up in the code segment at load.
  m.regs.ds = m.read16(m.regs.cs, platform::code_data_segment_word);
  // 4. The version: major * 256 + minor.
  m.regs.ax = 0x3000;
  m.interrupt_21h();
  t_unsigned version = static_cast<t_unsigned>(m.regs.al() << 8 | m.regs.ah());
  auto s = statics();
  s.dos_version = version;
  // 5, 6. Where the PSP and the environment are.
  s.psp_pointer = psp_far;
  s.env_pointer = far_ptr<char>(m.read16(psp, 0x2C), 0);
  // 7, 8.
  t_int status = lib_start(psp_far, main);
  os_exit(status);
}

}  // namespace morvane
