#include <morvane/platform/stack.h>
#include "stdio/stream.h"

namespace morvane {

namespace {

// The one-byte fread that defines fgetc. It holds fgetc's return address for its own
// duration.
[[gnu::noinline]] t_int get_through_fread(far_ptr<FILE> stream) {
  platform::return_address ra;
  platform::stack_local<u8> byte;
  if (fread(byte.address(), 1, 1, stream) == 0) return EOF;
  return static_cast<t_int>(byte.get());
}

}  // namespace

// A one-byte fread: the byte as unsigned char, or EOF at the end of the file and after a
// failure (feof and ferror tell the two apart). A character held by ungetc comes first.
// The common case, a reading stream with bytes at the cursor and no character held, is
// taken here with fread's results: bypass_ok cleared (1 is below buf_size), and on a
// text stream a CR followed by LF in the same load read as one '\n'. fread's newline
// search gives the same byte whatever stands at data_end: a byte before data_end is
// delivered as it is unless it is a CR with an LF after it. A CR that is the last byte
// of the load (the next load decides what it is) and every other case go through fread.
t_int fgetc(far_ptr<FILE> stream) {
  // The common case makes no call: its return address needs no move of SP. It ends
  // before the slow path, which holds its own at the same place of the stack.
  {
    platform::machine &m = platform::active_machine();
    platform::leaf_return_address ra(m);
    auto file = platform::view_of(stream);
    if (file.direct() && file.pushback < 0 && file.direction == direction_reading &&
        file.buf_size > 1) [[likely]] {
      far_ptr<char> cursor = file.cursor;
      far_ptr<char> end = file.data_end;
      // The byte at the cursor lies before data_end in its segment, so the one after it
      // is at the next offset; the byte is read at its host byte (one byte never wraps),
      // the one after a CR through the machine (it wraps at the end of memory).
      if (cursor.segment == end.segment && cursor.offset < end.offset) {
        u8 byte = *m.host_byte(cursor.segment, cursor.offset);
        auto next = static_cast<platform::u16>(cursor.offset + 1);
        bool cr = byte == '\r' && file.text_mode != 0;
        if (!cr) [[likely]] {
          file.bypass_ok = 0;
          file.cursor = far_ptr<char>(cursor.segment, next);
          return static_cast<t_int>(byte);
        }
        if (next != end.offset) {
          t_unsigned taken = 1;
          if (m.read8(cursor.segment, next) == '\n') {
            byte = '\n';
            taken = 2;
          }
          file.bypass_ok = 0;
          file.cursor = cursor + taken;
          return static_cast<t_int>(byte);
        }
      }
    }
  }
  return get_through_fread(stream);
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
