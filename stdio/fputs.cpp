#include <morvane/platform/stack.h>
#include <morvane/string.h>
#include "startup/static_data.h"
#include "stdio/stream.h"
#include "string/byte_runs.h"

namespace morvane {

namespace {

// The newlines among the n bytes at s.
platform::u32 newlines_in(far_ptr<const char> s, size_t n) {
  platform::u32 count = 0;
  byte_runs::scan(s.segment, s.offset, n, [&count](std::span<const platform::u8> run) {
    count += static_cast<platform::u32>(std::count(run.begin(), run.end(), '\n'));
    return run.size();
  });
  return count;
}

// fwrite's work for the n bytes of s when the buffer takes them at once, with no write:
// on a binary stream that is not line buffered the bytes; on a fully buffered text
// stream the bytes with each newline stored as CR LF, when all of them fit before
// data_end (so that no write comes between) and, if there are newlines, s shares no byte
// with where they go (so that the searches see s as it was); on a line-buffered stream a
// string without a newline. bypass_ok is cleared, the bytes are copied forward as memcpy
// copies them, and the cursor moves past them. Says whether it did; anything else is
// left to fwrite.
bool store_whole(far_ptr<const char> s, size_t n, far_ptr<FILE> stream) {
  auto file = platform::view_of(stream);
  t_unsigned mode = file.buf_mode;
  if (!file.direct() || n == 0 || n >= file.buf_size || file.direction != direction_writing ||
      mode == _IONBF)
    return false;
  far_ptr<char> cursor = file.cursor;
  auto space = static_cast<t_unsigned>(far_ptr<char>(file.data_end) - cursor);
  bool text = file.text_mode != 0;
  platform::u32 newlines = text || mode == _IOLBF ? newlines_in(s, n) : 0;
  if (newlines != 0 && (mode == _IOLBF || !text)) return false;  // it may flush
  if (n + newlines >= space) return false;
  if (newlines != 0 && !byte_runs::disjoint(cursor, n + newlines, s, n)) return false;
  file.bypass_ok = 0;
  for (size_t left = n;;) {
    // The next newline to store as CR LF (a binary stream keeps its newlines as data).
    platform::u32 seg = newlines != 0 ? byte_runs::find_byte(s, left, '\n') : left;
    byte_runs::copy_bytes(cursor, s, seg, false);
    cursor += seg;
    if (seg == left) break;
    cursor[0] = '\r';
    cursor[1] = '\n';
    cursor += 2;
    s += seg + 1;
    left = static_cast<size_t>(left - seg - 1);
  }
  file.cursor = cursor;
  return true;
}

}  // namespace

// A write that failed during the call, a DOS error or a short write, shows in the count
// of failed writes: the result is EOF then, 0 otherwise.
t_int fputs(far_ptr<const char> s, far_ptr<FILE> stream) {
  platform::return_address ra;
  size_t n = strlen(s);
  if (store_whole(s, n, stream)) return 0;  // no DOS call: nothing can fail
  t_unsigned failures_before = statics().failed_writes;
  fwrite(s, n, 1, stream);
  return statics().failed_writes != failures_before ? EOF : 0;
}

// The result is that of the newline's fputc, 10 once the newline is taken, or EOF when a
// write of the line failed.
t_int puts(far_ptr<const char> s) {
  platform::return_address ra;
  if (fputs(s, stdout) == EOF) return EOF;
  return fputc('\n', stdout);
}

}  // namespace morvane
