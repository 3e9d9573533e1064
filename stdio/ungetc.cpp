#include <morvane/platform/stack.h>
#include "stdio/stream.h"

namespace morvane {

// Holds one character for the next read; a second one, or EOF, is refused. The file
// position and the end-of-file indicator stay as they are.
t_int ungetc(t_int c, far_ptr<FILE> stream) {
  platform::return_address ra;
  if (stream->pushback >= 0 || c == EOF) return EOF;
  auto held = static_cast<t_int>(static_cast<u8>(c));
  stream->pushback = held;
  stream->quick_line = 0;
  return held;
}

}  // namespace morvane
