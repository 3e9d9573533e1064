#include <morvane/platform/stack.h>
#include <morvane/stdio.h>

namespace morvane {

// Opens the fixed name in the current directory; like every fopen it needs the file to
// exist already, and nothing removes it afterwards.
far_ptr<FILE> tmpfile() {
  platform::return_address ra;
  return fopen("ZZZZZZZA.$$$"_far, "wb+"_far);
}

}  // namespace morvane
