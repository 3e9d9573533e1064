#include <morvane/platform/stack.h>
#include <morvane/string.h>
#include "stdio/stream.h"
#include "string/byte_runs.h"

namespace morvane {

namespace {

using platform::stack_local;

t_unsigned unread(far_ptr<FILE> stream) {
  return static_cast<t_unsigned>(far_ptr<char>(stream->data_end) - far_ptr<char>(stream->cursor));
}

// Copies n bytes from the buffer's cursor to data and moves the cursor past them.
void take_from_buffer(far_ptr<char> data, far_ptr<FILE> stream, t_unsigned n) {
  far_ptr<char> cursor = stream->cursor;
  memcpy(data, cursor, n);
  stream->cursor = cursor + n;
}

// The bytes before the next newline at the cursor: a real one, or the sentinel at
// data_end, which ends every search.
t_unsigned bytes_before_newline(far_ptr<FILE> stream) {
  far_ptr<char> cursor = stream->cursor;
  far_ptr<char> newline =
      platform::far_cast<char>(memchr(cursor, '\n', static_cast<size_t>(unread(stream) + 1)));
  // A caller's buffer whose sentinel the program overwrote: the load still ends there.
  if (!newline) return unread(stream);
  return static_cast<t_unsigned>(newline - cursor);
}

t_unsigned text_path(far_ptr<char> data, far_ptr<FILE> stream, t_unsigned n) {
  t_unsigned count = 0;
  while (count < n) {
    if (stream->cursor == stream->data_end && load_buffer(stream).count == 0) {
      stream->eof_flag = 1;
      break;
    }
    t_unsigned seg = bytes_before_newline(stream);
    t_unsigned need = static_cast<t_unsigned>(n - count);
    if (need < seg) {
      take_from_buffer(data + count, stream, need);
      return n;
    }
    far_ptr<char> newline = far_ptr<char>(stream->cursor) + seg;
    // A CR before the newline counts only when this call delivers it now: one that an
    // earlier call left before the cursor is never looked back at.
    bool cr_before = seg != 0 && newline[-1] == '\r';
    take_from_buffer(data + count, stream, seg);
    count = static_cast<t_unsigned>(count + seg);
    if (newline != stream->data_end) {
      if (cr_before) {
        data[static_cast<t_unsigned>(count - 1)] = '\n';  // CR LF: the CR delivered turns
      } else if (need > seg) {
        data[count] = '\n';
        count = static_cast<t_unsigned>(count + 1);
      } else {
        break;  // the request is complete; the newline stays for the next read
      }
      stream->cursor = newline + 1;
      continue;
    }
    // The load is used up. A CR that ends it waits for the next load: an LF there makes
    // the pair one '\n'; anything else, or no further byte, leaves it a CR.
    if (!cr_before) continue;
    if (load_buffer(stream).count == 0) {
      if (count < n) stream->eof_flag = 1;
      break;
    }
    far_ptr<char> start = stream->data_start;
    if (start[0] == '\n') {
      data[static_cast<t_unsigned>(count - 1)] = '\n';
      stream->cursor = start + 1;
    }
  }
  return count;
}

t_unsigned binary_path(far_ptr<char> data, far_ptr<FILE> stream, t_unsigned n) {
  t_unsigned count = unread(stream);
  take_from_buffer(data, stream, count);
  t_unsigned rest = static_cast<t_unsigned>(n - count);
  if (n >= stream->buf_size) {
    // A large request reads its rest past the buffer, which stays exhausted.
    stream->bypass_ok = 1;
    read_outcome got = read_from_dos(stream, data + count, rest);
    if (!got.failed && got.count < rest) stream->eof_flag = 1;
    return static_cast<t_unsigned>(count + got.count);
  }
  read_outcome loaded = load_buffer(stream);
  if (!loaded.failed && loaded.count < rest) stream->eof_flag = 1;
  t_unsigned take = loaded.count < rest ? loaded.count : rest;
  take_from_buffer(data + count, stream, take);
  return static_cast<t_unsigned>(count + take);
}

// The bytes of a request after a held character: straight from DOS while bypass_ok is
// set, else through the text or the binary path.
t_unsigned read_request(far_ptr<char> data, far_ptr<FILE> stream, t_unsigned n) {
  if (stream->bypass_ok != 0) {
    t_unsigned got = read_from_dos(stream, data, n).count;
    if (got < n) stream->eof_flag = 1;  // also after a failure
    return got;
  }
  if (stream->text_mode == 0 && unread(stream) >= n) {
    take_from_buffer(data, stream, n);
    return n;
  }
  stack_local<size_t> stored;
  if (stream->text_mode != 0) {
    read_text(data, stream, n, stored.address());
  } else {
    read_binary(data, stream, n, stored.address());
  }
  return stored.get();
}

}  // namespace

void read_text(far_ptr<char> data, far_ptr<FILE> stream, size_t n, far_ptr<size_t> stored) {
  platform::return_address ra;
  *stored = text_path(data, stream, n);
}

void read_binary(far_ptr<char> data, far_ptr<FILE> stream, size_t n, far_ptr<size_t> stored) {
  platform::return_address ra;
  *stored = binary_path(data, stream, n);
}

namespace {

// fread's common case on a binary stream: a request below buf_size that the bytes at the
// cursor cover, with nothing held, taken as read_request takes it (bypass_ok cleared, the
// bytes copied as memcpy copies them, the cursor moved past them) in one host copy when the
// record, the buffered bytes and the destination each lie in one run (the destination out
// of a watched vector table). True when it took the request. The caller has checked the
// stack for fread's return address and memcpy's, which this path makes no room for: it
// calls neither memcpy nor anything else.
bool take_at_host_bytes(platform::machine &m, far_ptr<void> data, far_ptr<FILE> stream,
                        t_unsigned n) {
  auto file = platform::view_of(stream);
  if (!file.direct() || n == 0 || file.direction != direction_reading || file.pushback >= 0 ||
      file.text_mode != 0 || n >= file.buf_size) {
    return false;
  }
  far_ptr<char> cursor = file.cursor;
  far_ptr<char> end = file.data_end;
  if (static_cast<t_unsigned>(end - cursor) < n) return false;
  std::span<const u8> from = m.contiguous(cursor.segment, cursor.offset, n);
  u8 *to = m.record_bytes(data.segment, data.offset, n);
  if (from.empty() || to == nullptr) return false;
  file.bypass_ok = 0;
  byte_runs::copy_run(to, from.data(), n, false);
  file.cursor = cursor + n;
  return true;
}

}  // namespace

// A character held by ungetc is delivered first, as the request's first byte.
size_t fread(far_ptr<void> data, size_t size, size_t nmemb, far_ptr<FILE> stream) {
  size_t n = request_bytes(size, nmemb);
  {
    // The common case makes no call and needs no move of SP; the stack must still hold
    // fread's return address and the one of the memcpy it stands for.
    platform::machine &m = platform::active_machine();
    m.check_deferred_fault();
    if (m.regs.sp >= 8 && take_at_host_bytes(m, data, stream, n)) [[likely]]
      return whole_elements(n, size, nmemb);
  }
  platform::return_address ra;
  if (n < stream->buf_size) stream->bypass_ok = 0;
  if (n == 0 || !prepare_reading(stream)) return whole_elements(0, size, nmemb);
  far_ptr<char> bytes = platform::far_cast<char>(data);
  t_unsigned count = 0;
  t_int held = stream->pushback;
  if (held >= 0) {
    bytes[0] = static_cast<char>(held);
    stream->pushback = -1;
    count = 1;
  }
  if (count < n)
    count = static_cast<t_unsigned>(
        count + read_request(bytes + count, stream, static_cast<t_unsigned>(n - count)));
  return whole_elements(count, size, nmemb);
}

}  // namespace morvane
