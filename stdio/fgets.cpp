#include <morvane/platform/stack.h>
#include <morvane/string.h>
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

namespace {

// The line being stored: where it goes, how many characters it has, and what the rules
// of the stream ask.
struct line_copy {
  far_ptr<char> s;
  t_unsigned stored = 0;
  t_unsigned limit = 0;     // n - 1: the characters that fit before the NUL
  bool text = false;        // CR LF becomes '\n'
  bool strip = false;       // gets: neither the newline nor the line's first CR is stored
  bool cr_dropped = false;  // gets: the line's first CR has been dropped
  bool held_cr = false;     // the last character stored is a CR that ended the last load
};

// The stream's record, reached through one direct view (view_of) that fgets takes once and
// hands to each helper; the helpers are inlined into fgets, so that the view's fields
// stay in registers.
using record_view = FILE::direct_view;

[[gnu::always_inline]] inline t_unsigned unread(const record_view &file) {
  return static_cast<t_unsigned>(far_ptr<char>(file.data_end) - far_ptr<char>(file.cursor));
}

// Stores the seg bytes at the cursor (gets drops the line's first CR) and moves the cursor
// past them. Returns whether the last of them is a CR that was stored.
[[gnu::always_inline]] inline bool store_segment(line_copy &line, const record_view &file,
                                                 t_unsigned seg) {
  far_ptr<char> cursor = file.cursor;
  file.cursor = cursor + seg;
  if (seg == 0) return false;
  t_unsigned keep = seg;
  if (line.strip && !line.cr_dropped) {
    auto cr = platform::far_cast<char>(memchr(cursor, '\r', seg));
    if (cr) {
      auto before = static_cast<t_unsigned>(cr - cursor);
      memcpy(line.s + line.stored, cursor, before);
      line.stored = static_cast<t_unsigned>(line.stored + before);
      cursor = cr + 1;
      keep = static_cast<t_unsigned>(seg - before - 1);
      line.cr_dropped = true;
      if (keep == 0) return false;
    }
  }
  memcpy(line.s + line.stored, cursor, keep);
  line.stored = static_cast<t_unsigned>(line.stored + keep);
  return cursor[static_cast<t_unsigned>(keep - 1)] == '\r';
}

// The line ends at a real newline at the cursor; a CR stored just before it (of this
// call: never one that an earlier call left before the cursor) is not kept on a text
// stream.
[[gnu::always_inline]] inline far_ptr<char> end_at_newline(line_copy &line, const record_view &file,
                                                           bool cr_before) {
  if (line.text && cr_before) line.stored = static_cast<t_unsigned>(line.stored - 1);
  if (!line.strip) line.s[line.stored++] = '\n';
  line.s[line.stored] = '\0';
  file.cursor = far_ptr<char>(file.cursor) + 1;
  if (line.text) file.quick_line = 1;
  return line.s;
}

// n - 1 characters are stored, the cursor on the byte at the limit. On a text stream a
// CR stored last and an LF at the limit are one newline, which takes the LF.
[[gnu::always_inline]] inline far_ptr<char> end_at_limit(line_copy &line, const record_view &file) {
  far_ptr<char> at = file.cursor;
  if (line.text && line.s[static_cast<t_unsigned>(line.stored - 1)] == '\r' && *at == '\n') {
    if (line.strip) {
      line.stored = static_cast<t_unsigned>(line.stored - 1);
    } else {
      line.s[static_cast<t_unsigned>(line.stored - 1)] = '\n';
    }
    file.cursor = at + 1;
  }
  line.s[line.stored] = '\0';
  if (line.text) file.quick_line = 1;
  return line.s;
}

// The quick path: a line that ends at a newline among the next n - 1 bytes of the buffer
// is taken in one pass. Returns null when there is none.
[[gnu::always_inline]] inline far_ptr<char> take_quick_line(line_copy &line,
                                                            const record_view &file) {
  t_unsigned look = std::min(line.limit, unread(file));
  far_ptr<char> cursor = file.cursor;
  // At host bytes when the bytes looked at and the line's room (the characters, the
  // newline and the NUL: look + 1 bytes) each lie in one run, apart, out of a watched
  // vector table: one search and one copy.
  const platform::u8 *from = platform::host_bytes(cursor, look);
  platform::u8 *to = platform::host_bytes(line.s, static_cast<platform::u16>(look + 1));
  if (from != nullptr && to != nullptr && !line.strip &&
      (from + look <= to || to + look + 1 <= from)) {
    const void *hit = std::memchr(from, '\n', look);
    if (hit == nullptr) return nullptr;
    auto seg = static_cast<t_unsigned>(static_cast<const platform::u8 *>(hit) - from);
    std::memcpy(to, from, seg);
    file.cursor = cursor + (seg + 1);
    // A CR before the newline is not kept on a text stream.
    if (line.text && seg != 0 && from[seg - 1] == '\r') --seg;
    to[seg] = '\n';
    to[seg + 1] = '\0';
    if (line.text) file.quick_line = 1;
    return line.s;
  }
  auto newline = platform::far_cast<char>(memchr(cursor, '\n', look));
  if (!newline) return nullptr;
  bool cr_before = store_segment(line, file, static_cast<t_unsigned>(newline - cursor));
  return end_at_newline(line, file, cr_before);
}

[[gnu::always_inline]] inline far_ptr<char> read_line(line_copy &line, const record_view &file,
                                                      far_ptr<FILE> stream) {
  for (;;) {
    // A temporary sentinel at the limit, when the limit lies inside the buffer, makes the
    // search stop there; the sentinel at data_end stops it otherwise.
    auto room = static_cast<t_unsigned>(line.limit - line.stored);
    t_unsigned avail = unread(file);
    far_ptr<char> cursor = file.cursor;
    bool at_limit_inside = room < avail;
    t_unsigned reach = at_limit_inside ? room : avail;
    far_ptr<char> limit = cursor + reach;
    char saved = *limit;
    *limit = '\n';
    auto newline = platform::far_cast<char>(memchr(cursor, '\n', static_cast<size_t>(reach + 1)));
    *limit = saved;
    auto seg = static_cast<t_unsigned>(newline - cursor);
    bool held_cr = line.held_cr;
    line.held_cr = false;
    bool cr_before = store_segment(line, file, seg);
    if (seg < reach) return end_at_newline(line, file, seg != 0 ? cr_before : held_cr);
    if (at_limit_inside) {
      if (line.stored < line.limit) continue;  // gets dropped a CR: room for one more
      return end_at_limit(line, file);
    }
    // The load is used up. A CR that ends it waits for the next load, where an LF makes
    // the pair one newline; otherwise it stays a CR, also when no byte comes.
    line.held_cr = line.text && (seg != 0 ? cr_before : held_cr);
    if (load_buffer(stream).count == 0) {
      line.s[line.stored] = '\0';
      if (line.stored != 0) return line.s;
      file.eof_flag = 1;
      return nullptr;
    }
  }
}

}  // namespace

// Stores at most n - 1 characters of the next line and a NUL. A character held by ungetc
// starts the line; a held newline ends it too. The result is s, or null when nothing was stored
// before the end of the file (or when n is below 1).
far_ptr<char> fgets(far_ptr<char> s, t_int n, far_ptr<FILE> stream) {
  platform::return_address ra;
  if (n < 1) return nullptr;
  if (n == 1) {
    s[0] = '\0';
    return s;
  }
  if (!prepare_reading(stream)) return nullptr;
  auto file = platform::view_of(stream);
  line_copy line;
  line.s = s;
  line.limit = static_cast<t_unsigned>(n - 1);
  line.text = file.text_mode != 0;
  line.strip = file.strip_newline != 0;
  // With no character held the quick path gives what the general one gives (the flag
  // says there is none): it is tried then too.
  if (file.quick_line != 0 || file.pushback < 0) {
    if (far_ptr<char> done = take_quick_line(line, file)) return done;
  }
  t_int held = file.pushback;
  if (held >= 0) {
    file.pushback = -1;
    if (held == '\n') {
      // A held newline is the whole line: nothing read after it belongs to it.
      if (!line.strip) s[line.stored++] = '\n';
      s[line.stored] = '\0';
      return s;
    }
    s[0] = static_cast<char>(held);
    line.stored = 1;
  }
  return read_line(line, file, stream);
}

// A line of stdin without its newline (and without its first CR).
far_ptr<char> gets(far_ptr<char> s) {
  platform::return_address ra;
  far_ptr<FILE> in = stdin;
  in->quick_line = 0;
  in->strip_newline = 1;
  far_ptr<char> line = fgets(s, 32767, in);
  in->strip_newline = 0;
  in->quick_line = 1;
  return line;
}

}  // namespace morvane
