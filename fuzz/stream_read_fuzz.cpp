// The reading paths: fgetc, getc, fgets, fread and ungetc in any order and with any
// request sizes, on a text or binary stream (a file, or standard input) with the default
// buffer, a small one of the library's, a caller's, or none, over file contents from the
// input. The input gives a flags byte, the buffer size, a count of calls and four bytes
// for each call (which one, and its sizes); the rest, repeated as often as its first byte
// says, is the file.
//
// Invariants: each call delivers exactly what a model of the text rules gives (on a text
// stream CR LF reads as '\n' wherever the pair falls and every other byte as it is; a
// binary stream reads the bytes as they are; a character held by ungetc comes first):
// the bytes, the result, null or EOF exactly at the end, the end-of-file indicator after
// a short read, no error indicator; nothing is written outside a caller's request (guard
// bytes stay); on a binary stream ftell gives the bytes taken from the file.
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include "fuzz/fuzz_support.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::fuzz {
namespace {

using platform::u16;
using platform::u32;
using platform::u8;

constexpr u8 guard = 0x5A;
constexpr u16 guard_size = 16;

// What the readers should deliver, in order.
struct model {
  std::string bytes;           // the file as the stream reads it
  std::size_t next = 0;        // in bytes
  std::optional<u8> held;      // a character pushed back
  std::size_t file_taken = 0;  // bytes taken from the file (binary streams)

  std::size_t left() const { return bytes.size() - next + (held ? 1 : 0); }
  u8 take() {
    if (held) return *std::exchange(held, std::nullopt);
    ++file_taken;
    return static_cast<u8>(bytes[next++]);
  }
};

std::string read_as_text(std::string_view file) {
  std::string out;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
    out += file[i];
  }
  return out;
}

// A request's bytes, as fread counts them.
u16 request_bytes(u16 size, u16 nmemb) {
  if (nmemb == 1) return size;
  if (size == 1) return nmemb;
  return static_cast<u16>(static_cast<u32>(size) * nmemb);
}

u16 elements(u16 count, u16 size, u16 nmemb) {
  if (nmemb == 1) return count == size ? 1 : 0;
  if (size == 1) return count;
  if (size == 0) return 0;
  return static_cast<u16>(count / size);
}

// A destination with guard bytes before and after `size` bytes, all set to the guard.
struct guarded {
  far_ptr<char> block;
  u16 size;
  guarded(far_ptr<char> b, u16 n) : block(b), size(n) {
    platform::active_machine().fill(block.segment, block.offset, n + 2u * guard_size, guard);
  }
  far_ptr<char> start() const { return block + guard_size; }
  std::string contents(u16 n) const { return test::from_target(start(), n); }
  bool guards_kept() const {
    std::string before = test::from_target(block, guard_size);
    std::string after = test::from_target(start() + size, guard_size);
    return before == std::string(guard_size, static_cast<char>(guard)) &&
           after == std::string(guard_size, static_cast<char>(guard));
  }
};

}  // namespace

int run_one(const std::uint8_t *data, std::size_t size) {
  input in(data, size);
  u8 flags = in.byte();
  bool text = (flags & 1) != 0;
  bool from_stdin = (flags & 2) != 0;
  int buffering = flags >> 2 & 3;  // default, a small own buffer, a caller's, none
  u16 buffer_size = static_cast<u16>(in.byte() + 2);
  u8 calls = in.byte() % 48;
  std::string ops(in.take(calls * 4u));
  std::string_view rest = in.rest();
  u8 copies = rest.empty() ? 1 : static_cast<u8>(static_cast<u8>(rest[0]) % 8 + 1);
  std::string file;
  for (u8 i = 0; i < copies; ++i) file += rest;

  model m;
  m.bytes = text ? read_as_text(file) : file;
  test::harness h;
  h.write_file("IN.DAT", file);
  test::run_options options;
  if (from_stdin) {
    options.input = file;
    text = true;
    m.bytes = read_as_text(file);
  }
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        far_ptr<FILE> f = from_stdin ? stdin : fopen("IN.DAT"_far, text ? "r"_far : "rb"_far);
        check(!f.is_null(), "the file opens");
        if (buffering == 1) check(setvbuf(f, nullptr, _IOFBF, buffer_size) == 0, "setvbuf");
        if (buffering == 2) {
          u16 n = static_cast<u16>(buffer_size + 8);
          far_ptr<char> own = platform::far_cast<char>(malloc(n));
          check(setvbuf(f, own, _IOFBF, n) == 0, "setvbuf of a caller's buffer");
        }
        if (buffering == 3) check(setvbuf(f, nullptr, _IONBF, 0) == 0, "setvbuf unbuffered");
        far_ptr<char> area = platform::far_cast<char>(malloc(0xFFFF));
        for (u8 call = 0; call < calls; ++call) {
          std::string name = "call " + std::to_string(call);
          std::string_view slot =
              std::string_view(ops).substr(std::min<std::size_t>(ops.size(), call * 4u), 4);
          input op(reinterpret_cast<const std::uint8_t *>(slot.data()), slot.size());
          u8 kind = op.byte() % 5;
          if (kind == 0 || kind == 4) {
            t_int c = kind == 0 ? fgetc(f) : getc(f);
            if (m.left() == 0) {
              check(c == EOF, "EOF at the end", name);
              check(feof(f) != 0, "the end-of-file indicator after EOF", name);
            } else {
              t_int want = m.take();
              check(c == want, "fgetc gives the next byte",
                    name + ": " + std::to_string(c) + " for " + std::to_string(want));
            }
          } else if (kind == 1) {
            auto n = static_cast<t_int>(op.word() % 400);
            guarded dest(area, static_cast<u16>(n));
            far_ptr<char> got = fgets(dest.start(), n, f);
            if (n < 1) {
              check(got.is_null(), "fgets of no room gives null", name);
            } else {
              std::string line;
              while (line.size() + 1 < static_cast<std::size_t>(n) && m.left() > 0) {
                line += static_cast<char>(m.take());
                if (line.back() == '\n') break;
              }
              if (line.empty() && n > 1) {
                check(got.is_null(), "fgets at the end gives null", name);
                check(feof(f) != 0, "the end-of-file indicator after fgets's null", name);
              } else {
                check(got == dest.start(), "fgets gives its buffer", name);
                u16 length = static_cast<u16>(line.size() + 1);
                check(dest.contents(length) == line + '\0', "fgets stores the line",
                      name + ": " + printable(dest.contents(length)) + " for " + printable(line));
              }
            }
            check(dest.guards_kept(), "fgets writes only its n bytes", name);
          } else if (kind == 2) {
            u16 size = static_cast<u16>(op.byte() % 5);
            u16 word = op.word();
            u16 nmemb = (word & 0x8000) != 0 ? static_cast<u16>(2 * BUFSIZ) : word % 600;
            u16 n = request_bytes(size, nmemb);
            if (n > 0xFFFF - 2 * guard_size) continue;
            guarded dest(area, n);
            size_t got = fread(dest.start(), size, nmemb, f);
            u16 count = static_cast<u16>(std::min<std::size_t>(n, m.left()));
            std::string want;
            for (u16 i = 0; i < count; ++i) want += static_cast<char>(m.take());
            check(got == elements(count, size, nmemb), "fread gives the whole elements",
                  name + ": " + std::to_string(got) + " of " + std::to_string(size) + " x " +
                      std::to_string(nmemb));
            check(dest.contents(count) == want, "fread stores the bytes", name);
            check(dest.guards_kept(), "fread writes only its request", name);
            if (count < n)
              check(feof(f) != 0, "the end-of-file indicator after a short read", name);
          } else {
            u8 c = op.byte();
            bool push_eof = (c & 0x80) != 0 && (c & 1) != 0;
            t_int pushed = ungetc(push_eof ? EOF : static_cast<t_int>(c), f);
            if (push_eof || m.held) {
              check(pushed == EOF, "ungetc refuses EOF and a second character", name);
            } else {
              check(pushed == c, "ungetc gives the character as unsigned char", name);
              m.held = c;
            }
          }
          check(ferror(f) == 0, "no error indicator", name);
          if (!text) {
            check(ftell(f).value() == static_cast<long>(m.file_taken),
                  "ftell gives the bytes taken", name);
          }
        }
        return 0;
      },
      options);
  check(result.exited_with(0), "the program ends", result.message);
  return 0;
}

}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return morvane::fuzz::run_one(data, size);
}
