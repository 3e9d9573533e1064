#include <morvane/platform/stack.h>
#include <morvane/string.h>
#include "stdio/stream.h"
#include "string/byte_runs.h"

namespace morvane {

namespace {

using platform::stack_local;

t_unsigned distance(far_ptr<const char> to, far_ptr<const char> from) {
  return static_cast<t_unsigned>(to - from);
}

// Each step reaches the stream's record through a direct view of its own (view_of).
t_unsigned space_left(far_ptr<FILE> stream) {
  auto file = platform::view_of(stream);
  far_ptr<char> end = file.data_end;
  return static_cast<t_unsigned>(end - far_ptr<char>(file.cursor));
}

// Copies len bytes from q into the buffer, writing the whole buffer each time it fills
// (also when it fills exactly). count grows by every byte stored, so that it is right
// when a write fails; the result is false then.
bool copy_run(far_ptr<FILE> stream, far_ptr<const char> &q, t_unsigned len, t_unsigned &count) {
  auto file = platform::view_of(stream);
  far_ptr<char> cursor = file.cursor;
  for (;;) {
    t_unsigned space = space_left(stream);
    if (len < space) break;
    if (space != 0) memcpy(cursor, q, space);
    file.cursor = cursor + space;
    count = static_cast<t_unsigned>(count + space);
    q += space;
    len = static_cast<t_unsigned>(len - space);
    if (!write_pending(stream)) return false;
    cursor = file.cursor;
  }
  if (len != 0) {
    memcpy(cursor, q, len);
    file.cursor = cursor + len;
    count = static_cast<t_unsigned>(count + len);
    q += len;
  }
  return true;
}

t_unsigned text_path(far_ptr<const char> data, far_ptr<FILE> stream, t_unsigned n) {
  auto file = platform::view_of(stream);
  t_unsigned count = 0;
  far_ptr<const char> q = data;
  bool newline_stored = false;
  for (;;) {
    far_ptr<const char> p =
        platform::far_cast<const char>(memchr(q, '\n', static_cast<size_t>(n - count)));
    if (!p) break;
    if (!copy_run(stream, q, distance(p, q), count)) return count;
    // Room for CR LF; this holds for a line-buffered binary stream too.
    if (space_left(stream) < 2 && !write_pending(stream)) return count;
    far_ptr<char> cursor = file.cursor;
    if (file.text_mode != 0) {
      cursor[0] = '\r';
      cursor[1] = '\n';
      file.cursor = cursor + 2;
    } else {
      cursor[0] = '\n';
      file.cursor = cursor + 1;
    }
    count = static_cast<t_unsigned>(count + 1);
    newline_stored = true;
    q = p + 1;
  }
  t_unsigned mode = file.buf_mode;
  if (mode == _IOLBF && newline_stored && has_pending_output(stream) && !write_pending(stream)) {
    return count;
  }
  if (count < n && !copy_run(stream, q, static_cast<t_unsigned>(n - count), count)) return count;
  if (mode == _IONBF && has_pending_output(stream)) write_pending(stream);
  return count;
}

t_unsigned binary_path(far_ptr<const char> data, far_ptr<FILE> stream, t_unsigned n) {
  auto file = platform::view_of(stream);
  far_ptr<char> cursor = file.cursor;
  t_unsigned space = space_left(stream);
  if (n < space) {
    memcpy(cursor, data, n);
    file.cursor = cursor + n;
    return n;
  }
  // Top the buffer up and write it whole.
  if (space != 0) memcpy(cursor, data, space);
  file.cursor = cursor + space;
  if (!write_pending(stream)) return space;
  t_unsigned rest = static_cast<t_unsigned>(n - space);
  if (n > file.buf_size) {
    file.bypass_ok = 1;
    t_unsigned took = 0;
    write_to_dos(stream, data + space, rest, took);
    return static_cast<t_unsigned>(space + took);
  }
  far_ptr<char> start = file.data_start;
  if (rest != 0) memcpy(start, data + space, rest);
  file.cursor = start + rest;
  return n;
}

// fwrite's common case on a fully buffered binary stream that is writing: a request that
// the buffer's space takes with room to spare, stored as binary_path stores it
// (bypass_ok cleared, the bytes copied as memcpy copies them, the cursor moved past them)
// in one host copy when the record, the bytes and their place in the buffer each lie in
// one run (that place out of a watched vector table). True when it took the request. The
// caller has checked the stack for the frames that this path makes no room for: it calls
// nothing.
bool store_at_host_bytes(platform::machine &m, far_ptr<const void> data, far_ptr<FILE> stream,
                         t_unsigned n) {
  auto file = platform::view_of(stream);
  if (!file.direct() || n == 0 || file.direction != direction_writing || file.buf_mode != _IOFBF ||
      file.text_mode != 0 || n >= file.buf_size) {
    return false;
  }
  far_ptr<char> cursor = file.cursor;
  far_ptr<char> end = file.data_end;
  if (n >= static_cast<t_unsigned>(end - cursor)) return false;
  std::span<const u8> from = m.contiguous(data.segment, data.offset, n);
  u8 *to = m.record_bytes(cursor.segment, cursor.offset, n);
  if (from.empty() || to == nullptr) return false;
  file.bypass_ok = 0;
  byte_runs::copy_run(to, from.data(), n, false);
  file.cursor = cursor + n;
  return true;
}

// The stack that fwrite's binary path takes before its memcpy: the return addresses of
// fwrite, write_buffered and write_binary and the two size_t locals between them, then
// memcpy's return address.
constexpr platform::u16 buffered_store_stack = 4 + 2 + 4 + 2 + 4 + 4;

}  // namespace

void write_text(far_ptr<const char> data, far_ptr<FILE> stream, size_t n, far_ptr<size_t> taken) {
  platform::return_address ra;
  *taken = text_path(data, stream, n);
}

void write_binary(far_ptr<const char> data, far_ptr<FILE> stream, size_t n, far_ptr<size_t> taken) {
  platform::return_address ra;
  *taken = binary_path(data, stream, n);
}

void write_buffered(far_ptr<const char> data, size_t size, size_t nmemb, far_ptr<FILE> stream,
                    size_t n, far_ptr<size_t> result) {
  platform::return_address ra;
  // fwrite has made the stream ready for writing (an exhausted reading buffer switched).
  stack_local<size_t> taken;
  auto file = platform::view_of(stream);
  if (file.text_mode != 0 || file.buf_mode == _IOLBF) {
    write_text(data, stream, n, taken.address());
  } else {
    write_binary(data, stream, n, taken.address());
  }
  *result = whole_elements(taken.get(), size, nmemb);
}

size_t fwrite(far_ptr<const void> data, size_t size, size_t nmemb, far_ptr<FILE> stream) {
  size_t n = request_bytes(size, nmemb);
  {
    // The common case makes no call and needs no move of SP.
    platform::machine &m = platform::active_machine();
    m.check_deferred_fault();
    if (m.regs.sp >= buffered_store_stack && store_at_host_bytes(m, data, stream, n)) [[likely]]
      return whole_elements(n, size, nmemb);
  }
  platform::return_address ra;
  auto file = platform::view_of(stream);
  if (n < file.buf_size) {
    file.bypass_ok = file.buf_mode == _IONBF && file.text_mode == 0 ? 1 : 0;
  }
  far_ptr<const char> bytes = platform::far_cast<const char>(data);
  size_t count = 0;
  if (n != 0 && prepare_writing(stream)) {
    if (file.bypass_ok == 0) {
      stack_local<size_t> result;
      write_buffered(bytes, size, nmemb, stream, n, result.address());
      return result.get();
    }
    // Bytes still pending go first, so that the file keeps the order of the writes.
    if (!has_pending_output(stream) || write_pending(stream)) write_to_dos(stream, bytes, n, count);
  }
  return whole_elements(count, size, nmemb);
}

}  // namespace morvane
