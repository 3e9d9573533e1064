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

// store_whole's work in one pass over s, when the stream's record and its free buffer
// each lie in one run out of a watched vector table, s's first run holds its NUL, and
// the bytes that may be read of s lie apart from the free buffer: the bytes are copied up
// to each newline, the newline stored as CR LF on a text stream (a line-buffered stream
// leaves a string with a newline to fwrite), until the NUL. Says whether it stored s;
// when it did not, what it stored past the cursor is what fwrite or store_whole store
// there too, from the same first bytes, before anything else.
bool store_in_one_pass(far_ptr<const char> s, far_ptr<FILE> stream) {
  using platform::u16;
  using platform::u32;
  using platform::u8;
  auto file = platform::view_of(stream);
  if (!file.direct() || file.direction != direction_writing) return false;
  t_unsigned mode = file.buf_mode;
  if (mode == _IONBF) return false;
  far_ptr<char> cursor = file.cursor;
  auto space = static_cast<u16>(far_ptr<char>(file.data_end) - cursor);
  u8 *to = platform::host_bytes(cursor, space);
  if (to == nullptr || space < 2) return false;
  byte_runs::host_run run = byte_runs::run_at(s);
  u32 reach = std::min<u32>(run.size, space);  // the bytes of s that may be read
  u32 from_lin = platform::linear_address(s.segment, s.offset);
  u32 to_lin = platform::linear_address(cursor.segment, cursor.offset);
  if (from_lin < to_lin + space && to_lin < from_lin + reach) return false;
  const auto *from = reinterpret_cast<const u8 *>(run.bytes);
  const bool newline_stops = file.text_mode != 0 || mode == _IOLBF;
  const u32 room = space - 1u;  // the bytes stored leave the buffer one byte free
  u32 i = 0, out = 0;
  for (;;) {
    u8 c;
#if defined(__SSE2__)
    if (i + byte_runs::piece_bytes <= reach && out + byte_runs::piece_bytes <= room) {
      __m128i piece = byte_runs::load_piece(from + i);
      unsigned stops = byte_runs::nul_bits(piece);
      if (newline_stops) {
        stops |=
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, _mm_set1_epi8('\n'))));
      }
      if (stops == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + out), piece);
        i += byte_runs::piece_bytes;
        out += byte_runs::piece_bytes;
        continue;
      }
      auto k = static_cast<u32>(std::countr_zero(stops));
      std::memcpy(to + out, from + i, k);
      i += k;
      out += k;
      c = from[i];
    } else
#endif
    {
      if (i >= reach) return false;
      c = from[i];
      if (c != 0 && (c != '\n' || !newline_stops)) {
        if (out + 1 > room) return false;
        to[out++] = c;
        ++i;
        continue;
      }
    }
    if (c == 0) break;
    // A newline that ends a line: CR LF on a fully buffered text stream.
    if (mode == _IOLBF || out + 2 > room) return false;
    to[out] = '\r';
    to[out + 1] = '\n';
    out += 2;
    ++i;
  }
  if (i == 0) return false;  // the empty string: fwrite's
  file.bypass_ok = 0;
  file.cursor = cursor + out;
  return true;
}

}  // namespace

// A write that failed during the call, a DOS error or a short write, shows in the count
// of failed writes: the result is EOF then, 0 otherwise.
t_int fputs(far_ptr<const char> s, far_ptr<FILE> stream) {
  platform::return_address ra;
  if (store_in_one_pass(s, stream)) return 0;  // no DOS call: nothing can fail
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
