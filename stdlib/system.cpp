#include <morvane/errno.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "startup/dos_services.h"
#include "startup/static_data.h"
#include "stdlib/system_exec.h"

namespace morvane {

void put_system_exec_block(platform::data_image &image) {
  using offsets = library_statics::offset;
  image.put_far_pointer(offsets::system_exec_block + exec_block::offset::command_tail,
                        offsets::system_command_tail, platform::relocation_target::data);
}

// Runs the command through the interpreter named by COMSPEC ("\command.com" without one)
// as "/c command". The streams are not flushed first. Returns the interpreter's exit code,
// or -1: with errno the DOS code when the interpreter could not be started, with errno
// untouched for a command too long for a DOS command tail (nothing runs then). A null
// command asks whether there is an interpreter: there always is, as part of DOS.
t_int system(far_ptr<const char> command) {
  platform::return_address ra;
  if (!command) return 1;
  size_t n = strlen(command);
  if (n > longest_system_command) return -1;
  auto s = statics();
  far_ptr<u8> tail = s.system_command_tail;
  tail[0] = static_cast<u8>(n + 3);
  memcpy(tail + 1, "/c "_far, 3);
  memcpy(tail + 4, command, n);
  tail[n + 4] = '\r';
  tail[n + 5] = '\0';
  far_ptr<const char> interpreter = getenv("COMSPEC"_far);
  if (!interpreter) interpreter = "\\command.com"_far;
  platform::stack_local<t_unsigned> failed;
  t_unsigned result = os_exec_flagged(interpreter, s.system_exec_block, failed.address());
  if (failed.get()) {
    errno = static_cast<t_int>(result);
    return -1;
  }
  return static_cast<t_int>(os_child_exit_code() & 0xFF);
}

}  // namespace morvane
