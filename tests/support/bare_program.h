// A fresh machine with the library's static data loaded and a stack, but no DOS: for
// the functions that never call a DOS service.
#pragma once

#include <morvane/platform/literal.h>
#include <morvane/platform/machine.h>
#include "startup/static_data.h"

namespace morvane::test {

class bare_program {
 public:
  static constexpr platform::u16 code_segment = 0x1000;
  static constexpr platform::u16 data_segment = 0x2000;
  static constexpr platform::u16 stack_segment = 0x3000;

  explicit bare_program(platform::u16 stack_size = 4096) : scope_(machine_) {
    platform::program_data data = platform::with_literal_pool(library_static_image());
    platform::load_image(machine_, data.image, data_segment, code_segment);
    machine_.process = {.psp = 0,
                        .code_segment = code_segment,
                        .code_size = 0x1000,
                        .data_segment = data_segment,
                        .literal_base = data.literal_base};
    machine_.regs.cs = code_segment;
    machine_.regs.ds = data_segment;
    machine_.regs.es = data_segment;
    machine_.regs.ss = stack_segment;
    machine_.regs.sp = stack_size;
  }
  platform::machine &machine() { return machine_; }

 private:
  platform::machine machine_;
  platform::active_scope scope_;
};

}  // namespace morvane::test
