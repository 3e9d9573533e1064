// Reading from streams, through the DOS call record: CR LF read as '\n' wherever the pair
// falls (also across two loads), the bypass and buffered paths of fread, fgetc, ungetc,
// fgets and gets (also at their limits and on a buffer whose sentinel was overwritten),
// what the indicators and errno say after failed reads and clearerr, the stack that the
// buffered reads and writes need, and a round trip of every kind of content through the
// writing and the reading functions.
#include <gtest/gtest.h>

#include <morvane/errno.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "tests/support/call_marks.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::u16;

std::vector<u16> read_sizes(const run_result &r, u16 handle) {
  std::vector<u16> out;
  for (const auto &c : r.calls_of(0x3F)) {
    if (c.in.bx == handle) out.push_back(c.in.cx);
  }
  return out;
}

// The NUL-terminated text at p.
std::string text_at(far_ptr<const char> p) {
  return from_target(p, static_cast<u16>(strlen(p)));
}

enum class reader { fgetc, fgets, fread };

// Everything left in the stream, read with one kind of call in pieces of `piece` bytes
// (fgets gets piece + 1 as its n).
std::string read_rest(far_ptr<FILE> f, reader how, std::size_t piece) {
  std::string out;
  far_ptr<char> buf = target_block(piece + 1);
  for (;;) {
    if (how == reader::fgetc) {
      t_int c = fgetc(f);
      if (c == EOF) break;
      out += static_cast<char>(c);
    } else if (how == reader::fgets) {
      if (!fgets(buf, static_cast<t_int>(piece + 1), f)) break;
      out += text_at(buf);
    } else {
      size_t got = fread(buf, 1, static_cast<size_t>(piece), f);
      out += from_target(buf, got);
      if (got < piece) break;
    }
  }
  free(buf);
  return out;
}

TEST(StreamRead, TextStreamsReadCrLfAsNewlineAndKeepALoneCr) {
  // Loads are 6144 bytes: a CR at offset 6143 ends the first load.
  const std::string head = letter_pattern(BUFSIZ - 1);
  struct row {
    const char *name;
    std::string file, text;
  };
  const std::vector<row> rows = {
      {"pair inside a load", "a\r\nb", "a\nb"},
      {"LF alone", "a\nb\n", "a\nb\n"},
      {"lone CR", "a\rb", "a\rb"},
      {"CR CR LF", "a\r\r\nb", "a\r\nb"},
      {"1Ah is data",
       "a\x1A"
       "b",
       "a\x1A"
       "b"},
      {"pair across two loads", head + "\r\nz", head + "\nz"},
      {"lone CR ending a load", head + "\rz", head + "\rz"},
      {"CR ending a load, CR after it", head + "\r\r\n", head + "\r\n"},
      {"CR as the file's last byte", "ab\r", "ab\r"},
      {"CR as the last byte of a full load", head + "\r", head + "\r"},
  };
  struct method {
    reader how;
    std::size_t piece;
  };
  const std::vector<method> methods = {
      {reader::fgetc, 1}, {reader::fgets, 5},      {reader::fgets, 200},   {reader::fread, 1},
      {reader::fread, 7}, {reader::fread, BUFSIZ}, {reader::fread, 20000}, {reader::fgets, 32000}};
  for (const row &r : rows) {
    for (const method &m : methods) {
      SCOPED_TRACE(std::string(r.name) + " / method " + std::to_string(static_cast<int>(m.how)) +
                   " piece " + std::to_string(m.piece));
      harness h;
      h.write_file("IN.TXT", r.file);
      std::string got;
      t_int eof = 0, error = 0;
      auto result = h.run([&](t_int, argv_type) -> t_int {
        far_ptr<FILE> f = fopen("IN.TXT"_far, "r"_far);
        got = read_rest(f, m.how, m.piece);
        eof = feof(f);
        error = ferror(f);
        return 0;
      });
      ASSERT_TRUE(result.exited_with(0)) << result.message;
      EXPECT_EQ(got, r.text);
      EXPECT_EQ(eof, 1);
      EXPECT_EQ(error, 0);
    }
  }
}

TEST(StreamRead, FgetcAndFreadStopAtTheRequestAndLeaveTheNewlineForTheNextRead) {
  harness h;
  h.write_file("IN.TXT", "a\r\nb");
  h.write_file("ABC.TXT", "abc\nd");
  h.write_file("SHORT.BIN", letter_pattern(40));
  std::vector<t_int> chars;
  t_int eof_after_b = -1, eof_at_end = -1;
  size_t three = 0, forty = 0;
  std::string abc;
  t_int next = 0, short_eof = 0;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("IN.TXT"_far, "r"_far);
    for (int i = 0; i < 3; ++i) chars.push_back(fgetc(f));
    eof_after_b = feof(f);
    chars.push_back(fgetc(f));
    eof_at_end = feof(f);
    far_ptr<FILE> g = fopen("ABC.TXT"_far, "r"_far);
    far_ptr<char> buf = target_block(100);
    three = fread(buf, 1, 3, g);
    abc = from_target(buf, 3);
    next = fgetc(g);
    far_ptr<FILE> s = fopen("SHORT.BIN"_far, "rb"_far);
    forty = fread(buf, 1, 100, s);
    short_eof = feof(s);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(chars, (std::vector<t_int>{'a', '\n', 'b', EOF}));
  EXPECT_EQ(eof_after_b, 0);
  EXPECT_EQ(eof_at_end, 1);
  EXPECT_EQ(three, 3u);
  EXPECT_EQ(abc, "abc");
  EXPECT_EQ(next, '\n');
  EXPECT_EQ(forty, 40u);
  EXPECT_EQ(short_eof, 1);
}

// A CR that ends the file waits for a next load that brings nothing: it stays a CR, and
// a request that it completes does not set the end-of-file indicator; the next read does.
TEST(StreamRead, ARequestCompletedByACrThatEndsTheFileLeavesTheEndOfFileIndicator) {
  struct row {
    const char *name;
    std::size_t request;  // bytes, 0 for three fgetc calls
    std::string got;
    t_int eof;
  };
  const row rows[] = {
      {"fread of 3", 3, "ab\r", 0},
      {"fread of 4", 4, "ab\r", 1},
      {"three fgetc", 0, "ab\r", 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    h.write_file("IN.TXT", "ab\r");
    std::string got;
    t_int eof = -1, next = 0, eof_after_next = -1;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("IN.TXT"_far, "r"_far);
      if (r.request != 0) {
        far_ptr<char> buf = target_block(8);
        got = from_target(buf, fread(buf, 1, static_cast<size_t>(r.request), f));
      } else {
        for (int i = 0; i < 3; ++i) got += static_cast<char>(fgetc(f));
      }
      eof = feof(f);
      next = fgetc(f);
      eof_after_next = feof(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(got, r.got);
    EXPECT_EQ(eof, r.eof);
    EXPECT_EQ(next, EOF);
    EXPECT_EQ(eof_after_next, 1);
  }
}

TEST(StreamRead, BinaryFreadBypassesTheBufferForLargeRequests) {
  struct row {
    std::size_t first;  // bytes read before the large request
    std::size_t large;  // the large request: buf_size bytes or more
    std::vector<u16> reads;
  };
  for (row r : {row{0, 2 * BUFSIZ, {2 * BUFSIZ}}, row{0, BUFSIZ, {BUFSIZ}},
                row{10, 2 * BUFSIZ, {BUFSIZ, BUFSIZ + 10}}, row{10, BUFSIZ, {BUFSIZ, 10}}}) {
    SCOPED_TRACE(std::to_string(r.first) + " then " + std::to_string(r.large));
    const std::size_t large = r.large;
    harness h;
    const std::string data = letter_pattern(3 * BUFSIZ);
    h.write_file("IN.BIN", data);
    std::string got;
    long pos = 0;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("IN.BIN"_far, "rb"_far);
      far_ptr<char> buf = target_block(large + r.first);
      size_t n = 0;
      if (r.first != 0) n = fread(buf, 1, static_cast<size_t>(r.first), f);
      n = static_cast<size_t>(n + fread(buf + static_cast<u16>(n), 1, large, f));
      got = from_target(buf, n);
      pos = ftell(f).value();
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(read_sizes(result, first_file_handle), r.reads);
    EXPECT_EQ(got, data.substr(0, large + r.first));
    EXPECT_EQ(pos, static_cast<long>(large + r.first));
    if (r.first == 0) {
      // The one read went straight into the caller's block, not into the stream buffer.
      auto reads = result.calls_of(0x3F);
      ASSERT_FALSE(reads.empty());
      EXPECT_EQ(reads[0].in.dx, 0);
    }
  }
}

TEST(StreamRead, FgetsKeepsToItsLimitAndEndsLinesAtTheNewline) {
  struct row {
    const char *name;
    std::string file;
    t_int n;
    std::vector<std::string> lines;  // "<null>" for a null result
  };
  const std::vector<row> rows = {
      {"n 0", "abc\n", 0, {"<null>"}},
      {"n 1", "abc\n", 1, {""}},
      {"CR LF then a last line", "abc\r\ndef", 10, {"abc\n", "def", "<null>"}},
      {"limit splits a line", "abcd\n", 3, {"ab", "cd", "\n", "<null>"}},
      {"one-character last line", "x", 5, {"x", "<null>"}},
      {"CR LF at the limit", "ab\r\n", 4, {"ab\n", "<null>"}},
      {"CR before the limit, LF beyond", "ab\r\ncd", 3, {"ab", "\n", "cd"}},
      {"empty file", "", 5, {"<null>"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    h.write_file("IN.TXT", r.file);
    std::vector<std::string> lines;
    std::vector<t_int> eofs;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("IN.TXT"_far, "r"_far);
      far_ptr<char> buf = target_block(64);
      for (std::size_t i = 0; i < r.lines.size(); ++i) {
        far_ptr<char> line = fgets(buf, r.n, f);
        lines.push_back(line ? text_at(buf) : "<null>");
        eofs.push_back(feof(f));
      }
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(lines, r.lines);
    // The end-of-file indicator comes with the null result, not with the last line.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(eofs[i], lines[i] == "<null>" && r.n > 0 ? 1 : 0) << i;
    }
  }
}

TEST(StreamRead, GetsTakesAConsoleLineWithoutItsLineEnd) {
  harness h;
  run_options o;
  o.input = "hi\r\nsecond\r\n";
  std::vector<std::string> lines;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        far_ptr<char> buf = target_block(64);
        for (int i = 0; i < 3; ++i) {
          lines.push_back(gets(buf) ? text_at(buf) : "<null>");
        }
        return 0;
      },
      o);
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(lines, (std::vector<std::string>{"hi", "second", "<null>"}));
  auto reads = result.calls_of(0x3F);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].in.bx, 0);
}

// gets stores at most 32766 characters. The limit counts what is stored: a first CR it
// drops just before the limit leaves room for one more character, and a CR LF that meets
// the limit ends the line with neither stored; the next gets reads the next line.
TEST(StreamRead, GetsAtItsLimitEndsTheLineAtItsCrLf) {
  const std::string long_line(32765, 'x');
  struct row {
    const char *name;
    std::string input;
    std::vector<std::string> lines;
  };
  const row rows[] = {
      {"first CR dropped at the limit", long_line + "\r\nnext\r\n", {long_line, "next"}},
      {"CR LF across the limit after a dropped CR",
       "\r" + long_line + "\r\nnext\r\n",
       {long_line, "next"}},
      {"a lone CR dropped, one more character", long_line + "\ryz\r\n", {long_line + "y", "z"}},
      {"a longer line is cut", long_line + "yz\r\n", {long_line + "y", "z"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    run_options o;
    o.input = r.input;
    std::vector<std::string> lines;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          far_ptr<char> buf = target_block(32767);
          for (std::size_t i = 0; i < r.lines.size(); ++i) {
            lines.push_back(gets(buf) ? text_at(buf) : "<null>");
          }
          return 0;
        },
        o);
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(lines, r.lines);
  }
}

// gets leaves fgets's quick path set on stdin, also when stdin is a binary stream: the
// next fgets then keeps the CR LF as every read of a binary stream does.
TEST(StreamRead, FgetsAfterGetsOnABinaryStdinKeepsCrLf) {
  harness h;
  h.write_file("IN.BIN", "one\r\ntwo\r\nthree\r\n");
  std::vector<std::string> lines;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    freopen("IN.BIN"_far, "rb"_far, stdin);
    far_ptr<char> buf = target_block(32);
    lines.push_back(gets(buf) ? text_at(buf) : "<null>");
    for (int i = 0; i < 2; ++i) lines.push_back(fgets(buf, 32, stdin) ? text_at(buf) : "<null>");
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two\r\n", "three\r\n"}));
}

TEST(StreamRead, UngetcHoldsOneCharacterForTheNextRead) {
  harness h;
  h.write_file("IN.TXT", "abc\ndef\n");
  t_int second_push = 0, push_eof = 0, pushed = 0, held = 0, after = 0;
  long before = 0, while_held = 0, after_read = 0;
  std::string line;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("IN.TXT"_far, "r"_far);
    t_int c = getc(f);  // 'a'
    before = ftell(f).value();
    pushed = ungetc('x', f);
    second_push = ungetc('y', f);
    push_eof = ungetc(EOF, f);
    while_held = ftell(f).value();
    held = fgetc(f);
    after_read = ftell(f).value();
    after = fgetc(f);
    ungetc(c, f);
    far_ptr<char> buf = target_block(16);
    fgets(buf, 16, f);
    line = text_at(buf);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(pushed, 'x');
  EXPECT_EQ(second_push, EOF);
  EXPECT_EQ(push_eof, EOF);
  EXPECT_EQ(held, 'x');
  EXPECT_EQ(after, 'b');
  EXPECT_EQ(before, 1);
  EXPECT_EQ(while_held, 1);  // the held character does not move the file position
  EXPECT_EQ(after_read, 1);
  EXPECT_EQ(line, "ac\n");
}

// ungetc holds c as an unsigned char, whatever int it is given, and returns that value.
TEST(StreamRead, UngetcHoldsAndReturnsItsArgumentAsAnUnsignedChar) {
  struct row {
    t_int c, held;
  };
  for (row r : {row{-23, 233}, row{0x1E9, 233}, row{0x100, 0}, row{255, 255}}) {
    SCOPED_TRACE(r.c);
    harness h;
    h.write_file("IN.TXT", "abc");
    t_int pushed = 0, read_back = 0, after = 0;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("IN.TXT"_far, "r"_far);
      pushed = ungetc(r.c, f);
      read_back = fgetc(f);
      after = fgetc(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(pushed, r.held);
    EXPECT_EQ(read_back, r.held);
    EXPECT_EQ(after, 'a');
  }
}

// A newline pushed back is read as the end of a line: fgets gives it alone, gets an empty
// line, and the next line is read as it is.
TEST(StreamRead, AHeldNewlineIsALineOfItsOwn) {
  harness h;
  h.write_file("IN.TXT", "abc\ndef\n");
  std::vector<std::string> lines;
  run_options o;
  o.input = "typed\r\n";
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        far_ptr<FILE> f = fopen("IN.TXT"_far, "r"_far);
        far_ptr<char> buf = target_block(16);
        ungetc('\n', f);
        fgets(buf, 16, f);
        lines.push_back(text_at(buf));
        fgets(buf, 16, f);
        lines.push_back(text_at(buf));
        ungetc('\n', stdin);
        lines.push_back(gets(buf) ? text_at(buf) : "<null>");
        lines.push_back(gets(buf) ? text_at(buf) : "<null>");
        return 0;
      },
      o);
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(lines, (std::vector<std::string>{"\n", "abc\n", "", "typed"}));
}

TEST(StreamRead, AnLfAfterACrThatThisCallDidNotDeliverIsANewline) {
  // fseek inside the buffer puts the cursor on the LF of a CR LF pair: the read delivers
  // '\n' and never looks back at the CR in the caller's memory.
  for (reader how : {reader::fread, reader::fgets}) {
    SCOPED_TRACE(static_cast<int>(how));
    harness h;
    h.write_file("IN.TXT", "a\r\nb");
    std::string got, guard;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("IN.TXT"_far, "r+"_far);
      fgetc(f);  // loads the buffer
      fseek(f, t_long(2), SEEK_SET);
      far_ptr<char> buf = target_block(16);
      buf[0] = 'G';
      far_ptr<char> into = buf + 1;
      if (how == reader::fread) {
        got = from_target(into, fread(into, 1, 1, f));
      } else {
        fgets(into, 5, f);
        got = text_at(into);
      }
      guard = from_target(buf, 1);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(got, "\n");
    EXPECT_EQ(guard, "G");
  }
}

// A program that writes over the sentinel newline in the buffer it gave setvbuf: every
// reader still ends the load at data_end and goes on with the next load, on text and
// binary streams.
TEST(StreamRead, ALoadEndsAtItsEndWhenTheCallersBufferLostItsSentinel) {
  for (const char *mode : {"r", "rb"}) {
    for (reader how : {reader::fread, reader::fgets, reader::fgetc}) {
      SCOPED_TRACE(std::string(mode) + " / reader " + std::to_string(static_cast<int>(how)));
      harness h;
      h.write_file("IN.TXT", "abcdef");
      std::string rest;
      t_int eof = 0;
      auto result = h.run([&](t_int, argv_type) -> t_int {
        far_ptr<FILE> f = fopen("IN.TXT"_far, in_target(mode));
        far_ptr<char> buf = target_block(64);
        setvbuf(f, buf, _IOFBF, 64);
        fgetc(f);          // loads the six bytes at buf + 4
        buf[4 + 6] = 'Z';  // the program writes over the sentinel in its buffer
        rest = read_rest(f, how, 20);
        eof = feof(f);
        return 0;
      });
      ASSERT_TRUE(result.exited_with(0)) << result.message;
      EXPECT_EQ(rest, "bcdef");
      EXPECT_EQ(eof, 1);
    }
  }
}

TEST(StreamRead, FgetsOnABinaryStreamAndALargeFreadAfterItAgree) {
  harness h;
  const std::string data = "line\n" + letter_pattern(3 * BUFSIZ);
  h.write_file("IN.BIN", data);
  std::string line, rest;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("IN.BIN"_far, "rb"_far);
    far_ptr<char> buf = target_block(2 * BUFSIZ);
    fgets(buf, 16, f);
    line = text_at(buf);
    rest = from_target(buf, fread(buf, 1, 2 * BUFSIZ, f));
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(line, "line\n");
  EXPECT_EQ(rest, data.substr(5, 2 * BUFSIZ));
}

// fgetc takes its common case without fread: every step of a scripted read gives what a
// one-byte fread gives (result, indicators, errno, position, the record's bytes and the
// DOS reads), on text and binary streams, across loads of every size, around ungetc, a
// large fread, a seek onto the LF of a pair, a read after a write, a set bypass_ok, and
// through a record that wraps.
TEST(StreamRead, FgetcGivesWhatAOneByteFreadGives) {
  const std::string content = "ab\r\ncd\r\r\nef\n\ng\rh\r" + letter_pattern(40) + "\r\n\r";
  struct row {
    const char *mode;
    t_int buffer;  // setvbuf size (2 at least), 0 for the default; 1: a 2-byte buffer
                   // whose record says 1, as setvbuf never leaves it
    bool wrapping_record;
  };
  const row rows[] = {
      {"r", 0, false},  {"rb", 0, false}, {"r", 1, false},  {"r", 2, false},
      {"r", 3, false},  {"r", 7, false},  {"rb", 1, false}, {"rb", 5, false},
      {"r+", 4, false}, {"r", 0, true},   {"r", 3, true},   {"rb+", 6, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.mode) + " buffer " + std::to_string(r.buffer) +
                 (r.wrapping_record ? " wrapping" : ""));
    std::vector<std::string> steps[2];
    std::vector<u16> reads[2];
    for (int by_fread = 0; by_fread < 2; ++by_fread) {
      harness h;
      h.write_file("IN.TXT", content);
      std::vector<std::string> &log = steps[by_fread];
      auto result = h.run([&](t_int, argv_type) -> t_int {
        far_ptr<FILE> f = fopen("IN.TXT"_far, far_ptr<const char>(in_target(r.mode)));
        if (r.buffer != 0) {
          EXPECT_EQ(setvbuf(f, nullptr, _IOFBF, static_cast<size_t>(std::max(r.buffer, t_int{2}))),
                    0);
          f->buf_size = static_cast<t_unsigned>(r.buffer);
        }
        if (r.wrapping_record) f = wrapping_copy(f);
        far_ptr<char> one = target_block(64);
        auto read_one = [&]() -> t_int {
          if (!by_fread) return fgetc(f);
          return fread(one, 1, 1, f) == 1 ? static_cast<platform::u8>(one[0]) : EOF;
        };
        auto note = [&](t_int c) {
          log.push_back(std::to_string(c) + " eof " + std::to_string(feof(f)) + " error " +
                        std::to_string(ferror(f)) + " errno " + std::to_string(errno) + " at " +
                        std::to_string(ftell(f).value()) + " record " +
                        from_target(platform::far_cast<char>(f), FILE::record_size));
        };
        for (int i = 0; i < 6; ++i) note(read_one());
        // bypass_ok set while bytes wait at the cursor, as no reading function leaves it:
        // a one-byte fread clears it first unless the buffer is a single byte.
        f->bypass_ok = 1;
        for (int i = 0; i < 2; ++i) note(read_one());
        note(ungetc('u', f));
        for (int i = 0; i < 3; ++i) note(read_one());
        fread(one, 1, 20, f);  // past the buffer's end when it is small
        for (int i = 0; i < 4; ++i) note(read_one());
        fseek(f, t_long(3), SEEK_SET);  // onto the LF of the first pair
        for (int i = 0; i < 3; ++i) note(read_one());
        if (r.mode[1] == '+' || (r.mode[1] != '\0' && r.mode[2] == '+')) {
          fputc('W', f);
          for (int i = 0; i < 2; ++i) note(read_one());
        }
        // A lone CR that ends a load leaves the next byte loaded: then bypass_ok set.
        fseek(f, t_long(14), SEEK_SET);
        note(read_one());
        f->bypass_ok = 1;
        note(read_one());
        for (int i = 0; i < 80; ++i) {  // to the end and past it
          if (i % 3 == 0) f->bypass_ok = 1;
          note(read_one());
        }
        // A sentinel the program overwrote, then a record whose cursor and data_end name
        // different segments: states no function leaves.
        fseek(f, t_long(9), SEEK_SET);
        note(read_one());
        far_ptr<char>(f->data_end)[0] = 'x';
        note(read_one());
        far_ptr<char>(f->data_end)[0] = '\n';
        far_ptr<char> end = f->data_end;
        f->data_end = far_ptr<char>(static_cast<u16>(end.segment + 1), end.offset);
        for (int i = 0; i < 3; ++i) note(read_one());
        return 0;
      });
      ASSERT_TRUE(result.exited_with(0)) << result.message;
      reads[by_fread] = read_sizes(result, first_file_handle);
    }
    EXPECT_EQ(steps[0], steps[1]);
    EXPECT_EQ(reads[0], reads[1]);
  }
}

// A buffered read or write that takes its bytes without a call still needs the stack of
// the calls it stands for: with one byte less, the innermost of them (memcpy, or fgetc's
// and fputc's own return address) faults at SS:0003; with that stack it delivers.
TEST(StreamRead, BufferedCallsNeedTheStackOfTheCallsTheyStandFor) {
  struct row {
    const char *name;
    const char *mode;
    u16 stack;                                               // the least SP that the call runs on
    std::function<bool(far_ptr<FILE>, far_ptr<char>)> call;  // true when it delivered
  };
  const row rows[] = {
      {"fgetc", "rb", 4, [](far_ptr<FILE> f, far_ptr<char>) { return fgetc(f) == 'b'; }},
      {"fread", "rb", 8,
       [](far_ptr<FILE> f, far_ptr<char> block) { return fread(block, 1, 10, f) == 10; }},
      {"fputc", "wb", 4, [](far_ptr<FILE> f, far_ptr<char>) { return fputc('y', f) == 'y'; }},
      {"fwrite", "wb", 20,
       [](far_ptr<FILE> f, far_ptr<char> block) { return fwrite(block, 1, 10, f) == 10; }},
  };
  for (const row &r : rows) {
    for (u16 sp : {static_cast<u16>(r.stack - 1), r.stack}) {
      SCOPED_TRACE(std::string(r.name) + " SP " + std::to_string(sp));
      harness h;
      h.write_file("IO.DAT", letter_pattern(100));
      bool delivered = false;
      auto result = h.run([&](t_int, argv_type) -> t_int {
        far_ptr<FILE> f = fopen("IO.DAT"_far, far_ptr<const char>(in_target(r.mode)));
        far_ptr<char> block = target_block(16);
        // A first call loads the buffer, or makes the stream a writing one.
        if (r.mode[0] == 'r' ? fgetc(f) != 'a' : fputc('x', f) != 'x') return 1;
        platform::registers &regs = platform::active_machine().regs;
        u16 saved = regs.sp;
        regs.sp = sp;
        delivered = r.call(f, block);
        regs.sp = saved;
        fclose(f);
        return 0;
      });
      if (sp < r.stack) {
        EXPECT_EQ(result.how, run_result::outcome::faulted);
        EXPECT_EQ(result.fault, platform::fault_kind::stack_overflow);
        EXPECT_EQ(result.fault_offset, 3);
      } else {
        ASSERT_TRUE(result.exited_with(0)) << result.message;
        EXPECT_TRUE(delivered);
      }
    }
  }
}

TEST(StreamRead, FailedReadsSetTheErrorIndicatorAndErrno) {
  struct row {
    const char *name;
    const char *mode;
    int path;  // 0 bypass fread, 1 read_text, 2 read_binary, 3 fgets, 4 fgetc
    t_int eof;
  };
  const std::vector<row> rows = {{"bypass fread", "rb", 0, 1},
                                 {"read_text", "r", 1, 1},
                                 {"read_binary", "rb", 2, 0},
                                 {"fgets", "r", 3, 1},
                                 {"fgetc", "r", 4, 1}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    h.write_file("IN.DAT", letter_pattern(3 * BUFSIZ));
    t_int error = 0, eof = 0, err_no = 0;
    bool nothing = false;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          far_ptr<FILE> f = fopen("IN.DAT"_far, in_target(r.mode));
          far_ptr<char> buf = target_block(2 * BUFSIZ);
          if (r.path == 0) nothing = fread(buf, 1, 2 * BUFSIZ, f) == 0;
          if (r.path == 1 || r.path == 2) nothing = fread(buf, 1, 10, f) == 0;
          if (r.path == 3) nothing = !fgets(buf, 10, f);
          if (r.path == 4) nothing = fgetc(f) == EOF;
          error = ferror(f);
          eof = feof(f);
          err_no = errno;
          return 0;
        },
        with_faults({{.service = 0x3F, .handle = first_file_handle, .error = 30}}));
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_TRUE(nothing);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(err_no, 30);
    EXPECT_EQ(eof, r.eof);
  }
}

// clearerr clears both indicators; a later read that meets the end of the file or fails
// sets its indicator again.
TEST(StreamRead, ClearerrClearsBothIndicatorsUntilTheNextReadSetsThem) {
  harness h;
  h.write_file("IN.TXT", "ab");
  std::vector<t_int> eof, error;
  t_int after_clear = 0;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        far_ptr<FILE> f = fopen("IN.TXT"_far, "r"_far);
        auto note = [&] {
          eof.push_back(feof(f));
          error.push_back(ferror(f));
        };
        fgetc(f);  // the first load fails
        note();
        clearerr(f);
        note();
        while (fgetc(f) != EOF) {
        }
        note();
        clearerr(f);
        note();
        after_clear = fgetc(f);
        note();
        return 0;
      },
      with_faults({{.service = 0x3F, .handle = first_file_handle, .error = 30}}));
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(eof, (std::vector<t_int>{1, 0, 1, 0, 1}));
  EXPECT_EQ(error, (std::vector<t_int>{1, 0, 0, 0, 0}));
  EXPECT_EQ(after_clear, EOF);
}

TEST(StreamRead, WhatTheLibraryWritesReadsBackByteForByte) {
  const std::string head = letter_pattern(BUFSIZ - 1);
  std::string high;
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  const std::vector<std::string> contents = {
      "plain",
      "a\nb\n\n",
      "cr\ronly",
      "pair\r\n",
      "\x1A"
      "after",
      high,
      head + "\n" + head + "\r" + "z",
      head + "\r\n\r\n",
  };
  for (bool text : {true, false}) {
    for (const std::string &content : contents) {
      for (reader how : {reader::fgetc, reader::fgets, reader::fread}) {
        for (std::size_t piece : {std::size_t{3}, std::size_t{BUFSIZ + 1}}) {
          SCOPED_TRACE(std::to_string(text) + " " + std::to_string(static_cast<int>(how)) + " " +
                       std::to_string(piece) + " " + content.substr(0, 12));
          harness h;
          h.write_file("OUT.DAT", "");
          std::string got;
          auto result = h.run([&](t_int, argv_type) -> t_int {
            far_ptr<FILE> f = fopen("OUT.DAT"_far, text ? "w"_far : "wb"_far);
            far_ptr<char> p = in_target(content);
            fwrite(p, 1, static_cast<size_t>(content.size()), f);
            fclose(f);
            f = fopen("OUT.DAT"_far, text ? "r"_far : "rb"_far);
            got = read_rest(f, how, piece);
            fclose(f);
            return 0;
          });
          ASSERT_TRUE(result.exited_with(0)) << result.message;
          EXPECT_EQ(got, content);
          std::string on_disk = content;
          if (text) {
            for (std::size_t i = 0; (i = on_disk.find('\n', i)) != std::string::npos; i += 2) {
              on_disk.insert(i, 1, '\r');
            }
          }
          EXPECT_EQ(h.read_file("OUT.DAT"), on_disk);
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvane::test
