#include <morvane/platform/stack.h>
#include "stdio/stream.h"

namespace morvane {

// A one-byte fread: the byte as unsigned char, or EOF at the end of the file and after a
// failure (feof and ferror tell the two apart). A character held by ungetc comes first.
t_int fgetc(far_ptr<FILE> stream) {
  platform::return_address ra;
  platform::stack_local<u8> byte;
  if (fread(byte.address(), 1, 1, stream) == 0) return EOF;
  return static_cast<t_int>(byte.get());
}

t_int getc(far_ptr<FILE> stream) {
  platform::return_address ra;
  return fgetc(stream);
}

t_int getchar() {
  platform::return_address ra;
  return getc(stdin);
}

}  // namespace morvane
