#include "startup/dos_services.h"
#include "startup/entry.h"
#include "startup/static_data.h"

namespace morvane {

// The one way out. An exit() from a function registered with atexit comes back here:
// it goes on with the functions not yet run (the cursor is shared, so none runs twice)
// and then ends the process with the new status.
void lib_terminate(t_int status) {
  platform::return_address ra;
  auto s = statics();
  if (s.terminating == 0) {
    s.terminating = 1;
    s.atexit_cursor = atexit_slots;
  }
  // 1. Registered functions, last registered first.
  while (s.atexit_cursor > 0) {
    --s.atexit_cursor;
    far_fn<void()> f = s.atexit_table[s.atexit_cursor.get()];
    if (f) f();
  }
  // 2. Streams still open.
  for (t_unsigned i = 0; i < stream_slots; ++i) {
    far_ptr<FILE> stream = s.stream_table[i];
    if (stream) fclose(stream);
  }
  // 3. Standard output and standard error; stdin and the standard handles stay to DOS.
  fflush(stdout);
  fflush(stderr);
  // 4.
  os_exit(status);
}

}  // namespace morvane
