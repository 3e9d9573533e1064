#include <morvane/string.h>
#include "startup/entry.h"
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

t_int lib_start(far_ptr<u8> psp, const program_main &main) {
  platform::return_address ra;
  auto s = statics();
  // 1, 2. Standard streams, then empty tables.
  std_stream_setup();
  for (t_unsigned i = 0; i < stream_slots; ++i) s.stream_table[i] = nullptr;
  for (t_unsigned i = 0; i < atexit_slots; ++i) s.atexit_table[i] = nullptr;
  s.terminating = 0;
  far_ptr<far_ptr<char>> argv = s.arg_table;
  // 3. The default program name is the empty string.
  argv[0] = s.default_program_name;
  // 4. After DOS 3.00 the program's path follows the environment's closing empty string
  //    and a non-zero word.
  if (s.dos_version > 0x0300) {
    far_ptr<char> p = s.env_pointer;
    while (*p != '\0') p += static_cast<t_unsigned>(strlen(p) + 1);
    ++p;  // past the NUL of the empty string
    far_ptr<t_unsigned> word = platform::far_cast<t_unsigned>(p);
    if (*word != 0) argv[0] = platform::far_cast<char>(word + 1);
  }
  // 5. The tail is cut in place: its CR becomes a NUL; one leading blank is skipped.
  far_ptr<char> tail = platform::far_cast<char>(psp + 0x81);
  u8 length = psp[0x80];
  tail[length] = '\0';
  far_ptr<char> p = tail;
  if (*p == ' ') ++p;
  t_int argc = 1;
  // 6, 7. Words separated by single blanks; at most 18 arguments.
  if (*p != '\0') {
    while (true) {
      argv[argc++] = p;
      far_ptr<char> blank = strchr(p, ' ');
      if (!blank) break;
      *blank = '\0';
      p = blank + 1;
      if (argc == 19) break;
    }
  }
  argv[argc] = nullptr;
  // 8, 9.
  t_int status = main(argc, argv);
  lib_terminate(status);
}

}  // namespace morvane
