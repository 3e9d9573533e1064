// Kernel-private records: open files and processes.
#pragma once

#include <morvane/platform/dos.h>

namespace morvane::platform {

struct dos::open_file {
  enum class kind { host_file, host_stream, capture, null_device };
  kind type = kind::null_device;
  int fd = -1;                          // host_file, host_stream
  std::shared_ptr<std::string> output;  // capture
  std::shared_ptr<std::string> input;   // capture
  std::size_t input_position = 0;
  u8 access = 2;  // 0 read, 1 write, 2 both
  int references = 0;
};

struct dos::process {
  u16 psp = 0;
  u16 table_slot = 0;
  u8 last_child_exit = 0;
  process_context context;
};

}  // namespace morvane::platform
