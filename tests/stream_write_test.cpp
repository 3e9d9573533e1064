// Writing to streams, through the DOS call record: when bytes reach DOS and in how many
// writes, text-mode CR LF, the three buffering modes, the bypass path, and what the
// results and indicators say after DOS errors and short writes.
#include <gtest/gtest.h>

#include <morvane/errno.h>
#include <morvane/stdio.h>
#include "startup/static_data.h"
#include "tests/support/call_marks.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::injected_fault;
using platform::u16;

std::vector<std::string> written(const std::vector<platform::call_entry> &calls) {
  std::vector<std::string> out;
  for (const auto &c : calls) {
    if (c.in.ah() == 0x40) out.push_back(c.data);
  }
  return out;
}

std::vector<u16> write_sizes(const run_result &r, u16 handle) {
  std::vector<u16> out;
  for (const auto &c : r.writes_to(handle)) out.push_back(c.in.cx);
  return out;
}

// The file position by the position rule, and the bytes pending output.
long position(far_ptr<FILE> f) {
  auto pending = static_cast<u16>(far_ptr<char>(f->cursor) - far_ptr<char>(f->data_start));
  return f->buf_file_pos.get().value() + pending;
}
std::string pending_bytes(far_ptr<FILE> f) {
  if (f->direction != 1) return {};
  far_ptr<char> start = f->data_start;
  return from_target(start, static_cast<u16>(far_ptr<char>(f->cursor) - start));
}

TEST(StreamWrite, NewlineOnStdoutWritesWhatWasPendingWithItInOneWrite) {
  harness h;
  auto result = h.run([](t_int, argv_type) -> t_int {
    fputs("ab"_far, stdout);
    mark(1);
    fputc('\n', stdout);
    mark(2);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  auto between = calls_between(result, 1, 2);
  ASSERT_EQ(between.size(), 1u);
  EXPECT_EQ(between[0].in.bx, 1);
  EXPECT_EQ(between[0].data, "ab\r\n");
  EXPECT_EQ(result.out, "ab\r\n");
  EXPECT_EQ(result.writes_to(1).size(), 1u);
}

TEST(StreamWrite, LineBufferedStreamWritesUpToTheLastNewlineOfARequest) {
  harness h;
  auto result = h.run([](t_int, argv_type) -> t_int {
    mark(1);
    fwrite("ab\ncd\nef"_far, 1, 8, stdout);
    mark(2);
    return 0;  // termination writes the rest
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(written(calls_between(result, 1, 2)), std::vector<std::string>{"ab\r\ncd\r\n"});
  EXPECT_EQ(result.out, "ab\r\ncd\r\nef");
}

TEST(StreamWrite, FullyBufferedTextStreamCallsNoDosUntilFlushed) {
  harness h;
  h.write_file("OUT.TXT", "");
  auto result = h.run([](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("OUT.TXT"_far, "w"_far);
    mark(1);
    for (int i = 0; i < 100; ++i) fputc('x', f);
    fputc('\n', f);
    mark(2);
    fflush(f);
    mark(3);
    fclose(f);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_TRUE(calls_between(result, 1, 2).empty());
  auto flush = calls_between(result, 2, 3);
  ASSERT_EQ(flush.size(), 1u);
  EXPECT_EQ(flush[0].in.cx, 102);
  EXPECT_EQ(h.read_file("OUT.TXT"), std::string(100, 'x') + "\r\n");
}

// A request of more than the buffer's size goes to DOS once the buffer is topped up and
// written; one of exactly the buffer's size leaves its rest in the buffer.
TEST(StreamWrite, LargeBinaryWritesFillTheBufferThenGoStraightToDos) {
  struct row {
    std::size_t first;        // bytes written before the large request
    std::size_t request;      // the large request
    std::vector<u16> writes;  // during the request
    std::size_t left;         // bytes pending after it
  };
  const row rows[] = {
      {0, 2 * BUFSIZ, {2 * BUFSIZ}, 0},
      {100, 2 * BUFSIZ, {BUFSIZ, BUFSIZ + 100}, 0},
      {100, BUFSIZ + 1, {BUFSIZ, 101}, 0},
      {100, BUFSIZ, {BUFSIZ}, 100},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::to_string(r.first) + " then " + std::to_string(r.request));
    harness h;
    h.write_file("OUT.BIN", "");
    const std::string data = letter_pattern(r.first + r.request);
    long pos = 0;
    std::string left;
    std::vector<u16> writes;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<char> p = in_target(data);
      far_ptr<FILE> f = fopen("OUT.BIN"_far, "wb"_far);
      if (r.first != 0) fwrite(p, 1, static_cast<size_t>(r.first), f);
      mark(1);
      fwrite(p + static_cast<u16>(r.first), 1, static_cast<size_t>(r.request), f);
      mark(2);
      pos = position(f);
      left = pending_bytes(f);
      fclose(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    for (const auto &c : calls_between(result, 1, 2)) writes.push_back(c.in.cx);
    EXPECT_EQ(writes, r.writes);
    EXPECT_EQ(pos, static_cast<long>(data.size()));
    EXPECT_EQ(left, data.substr(data.size() - r.left));
    EXPECT_EQ(h.read_file("OUT.BIN"), data);
  }
}

TEST(StreamWrite, BypassWriteCutShortReportsWholeElementsAndTheFullDisk) {
  struct row {
    const char *name;
    bool unbuffered;
    size_t size, nmemb;
    u16 took;
    size_t result;
  };
  for (row r : {row{"4 x 3 unbuffered", true, 4, 3, 10, 2},
                row{"bytes of a large request", false, 1, 2 * BUFSIZ, 1000, 1000},
                row{"one large element", false, 2 * BUFSIZ, 1, 1000, 0}}) {
    SCOPED_TRACE(r.name);
    harness h;
    h.write_file("OUT.BIN", "");
    const std::string data = letter_pattern(static_cast<std::size_t>(r.size * r.nmemb));
    size_t got = 99;
    t_int error = 0, err_no = 0;
    long pos = 0;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          far_ptr<char> p = in_target(data);
          far_ptr<FILE> f = fopen("OUT.BIN"_far, "wb"_far);
          if (r.unbuffered) setvbuf(f, nullptr, _IONBF, 0);
          got = fwrite(p, r.size, r.nmemb, f);
          error = ferror(f);
          err_no = errno;
          pos = position(f);
          return 0;
        },
        with_faults({{.handle = first_file_handle, .short_count = r.took}}));
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(err_no, 39);
    EXPECT_EQ(pos, r.took);
    EXPECT_EQ(write_sizes(result, first_file_handle).size(), 1u);
    EXPECT_EQ(h.read_file("OUT.BIN"), data.substr(0, r.took));
  }
}

TEST(StreamWrite, NoBypassWriteWhileBytesArePending) {
  for (bool pending_write_fails : {false, true}) {
    SCOPED_TRACE(pending_write_fails);
    harness h;
    h.write_file("OUT.BIN", "");
    size_t got = 99;
    run_options o;
    if (pending_write_fails) o.faults = {{.handle = first_file_handle, .error = 29}};
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          far_ptr<FILE> f = fopen("OUT.BIN"_far, "wb"_far);
          fputc('a', f);                   // pending in the buffer
          setvbuf(f, nullptr, _IONBF, 0);  // unbuffered binary: small requests bypass
          got = fwrite("bc"_far, 1, 2, f);
          return 0;
        },
        o);
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    if (pending_write_fails) {
      EXPECT_EQ(got, 0u);
      // The failed write of the pending byte, then the closing flush at termination.
      EXPECT_EQ(write_sizes(result, first_file_handle), (std::vector<u16>{1, 1}));
      EXPECT_EQ(h.read_file("OUT.BIN"), "a");
    } else {
      EXPECT_EQ(got, 2u);
      EXPECT_EQ(written(result.writes_to(first_file_handle)),
                (std::vector<std::string>{"a", "bc"}));
      EXPECT_EQ(h.read_file("OUT.BIN"), "abc");
    }
  }
}

TEST(StreamWrite, EmptyRequestsCallNoDos) {
  struct row {
    size_t size, nmemb, result;
  };
  // 256 x 256 bytes wrap to a 16-bit byte count of 0.
  for (row r : {row{0, 1, 1}, row{1, 0, 0}, row{0, 5, 0}, row{256, 256, 0}}) {
    SCOPED_TRACE(testing::Message() << r.size << " x " << r.nmemb);
    harness h;
    h.write_file("OUT.BIN", "");
    size_t got = 99;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("OUT.BIN"_far, "wb"_far);
      setvbuf(f, nullptr, _IONBF, 0);  // any byte taken would go to DOS at once
      mark(1);
      got = fwrite("x"_far, r.size, r.nmemb, f);
      mark(2);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(got, r.result);
    EXPECT_TRUE(calls_between(result, 1, 2).empty());
  }
}

TEST(StreamWrite, UnbufferedTextStreamAssemblesEachRequestIntoOneWrite) {
  harness h;
  h.write_file("OUT.TXT", "");
  auto result = h.run([](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("OUT.TXT"_far, "w"_far);
    setvbuf(f, nullptr, _IONBF, 0);
    mark(1);
    fwrite("a\nb"_far, 1, 3, f);
    mark(2);
    fputc('c', f);
    mark(3);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(written(calls_between(result, 1, 2)), std::vector<std::string>{"a\r\nb"});
  EXPECT_EQ(written(calls_between(result, 2, 3)), std::vector<std::string>{"c"});
  EXPECT_EQ(h.read_file("OUT.TXT"), "a\r\nbc");
}

TEST(StreamWrite, NewlineWithOneByteOfSpaceWritesThePendingBytesFirst) {
  for (bool through_fputc : {false, true}) {
    SCOPED_TRACE(through_fputc);
    harness h;
    h.write_file("OUT.TXT", "");
    std::string left;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("OUT.TXT"_far, "w"_far);
      setvbuf(f, nullptr, _IOFBF, 8);
      fwrite("abcdefg"_far, 1, 7, f);  // one byte of space left
      mark(1);
      if (through_fputc) {
        fputc('\n', f);
      } else {
        fwrite("\n"_far, 1, 1, f);
      }
      mark(2);
      left = pending_bytes(f);
      fclose(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(written(calls_between(result, 1, 2)), std::vector<std::string>{"abcdefg"});
    EXPECT_EQ(left, "\r\n");
    EXPECT_EQ(h.read_file("OUT.TXT"), "abcdefg\r\n");
  }
}

TEST(StreamWrite, NewlineOnLineBufferedBinaryStreamFlushesOnlyThroughFwrite) {
  harness h;
  h.write_file("OUT.BIN", "");
  auto result = h.run([](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("OUT.BIN"_far, "wb"_far);
    setvbuf(f, nullptr, _IOLBF, 100);
    fwrite("a"_far, 1, 1, f);  // the buffer now writes, with room for the fast path
    mark(1);
    fputc('\n', f);
    mark(2);
    fwrite("\n"_far, 1, 1, f);
    mark(3);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_TRUE(calls_between(result, 1, 2).empty());
  EXPECT_EQ(written(calls_between(result, 2, 3)), std::vector<std::string>{"a\n\n"});
}

// With 2 bytes free there is no room for fputc's fast path: the newline goes through
// fwrite, which on a line-buffered stream writes the line.
TEST(StreamWrite, NewlineWithTwoBytesFreeOnALineBufferedBinaryStreamIsWritten) {
  harness h;
  h.write_file("OUT.BIN", "");
  auto result = h.run([](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("OUT.BIN"_far, "wb"_far);
    setvbuf(f, nullptr, _IOLBF, 10);
    fwrite("abcdefgh"_far, 1, 8, f);
    mark(1);
    fputc('\n', f);
    mark(2);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(written(calls_between(result, 1, 2)), std::vector<std::string>{"abcdefgh\n"});
}

// A binary stream made line buffered no longer bypasses its buffer, even for a request
// larger than the buffer: the line goes first, then whole buffers, and the rest waits.
TEST(StreamWrite, LineBufferedBinaryStreamNeverBypassesItsBuffer) {
  harness h;
  h.write_file("OUT.BIN", "");
  const std::string data = "0123456789\n" + std::string(239, 'x');
  std::string left;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("OUT.BIN"_far, "wb"_far);
    setvbuf(f, nullptr, _IOLBF, 100);
    mark(1);
    fwrite(in_target(data), 1, static_cast<size_t>(data.size()), f);
    mark(2);
    left = pending_bytes(f);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  auto writes = written(calls_between(result, 1, 2));
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0], "0123456789\n");
  EXPECT_EQ(writes[1], std::string(100, 'x'));
  EXPECT_EQ(writes[2], std::string(100, 'x'));
  EXPECT_EQ(left, std::string(39, 'x'));
  EXPECT_EQ(h.read_file("OUT.BIN"), data);
}

TEST(StreamWrite, FputcReturnsItsArgumentAndStoresTheLowByte) {
  struct row {
    t_int c;
    char stored;
  };
  for (row r : {row{0x141, 'A'}, row{-2, '\xFE'}, row{'x', 'x'}, row{0x10A, '\n'}}) {
    SCOPED_TRACE(r.c);
    harness h;
    h.write_file("OUT.BIN", "");
    std::vector<t_int> results;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("OUT.BIN"_far, "wb"_far);
      results.push_back(fputc(r.c, f));
      results.push_back(putc(r.c, f));
      setvbuf(f, nullptr, _IONBF, 0);  // the slow path, through fwrite
      results.push_back(fputc(r.c, f));
      fclose(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(results, std::vector<t_int>(3, r.c));
    EXPECT_EQ(h.read_file("OUT.BIN"), std::string(3, r.stored));
  }
}

// fputc's common case reaches a record that lies in one run at its host bytes, and one
// that wraps through the machine: the same bytes stored, the same DOS writes and the same
// record, on text and binary streams in every buffering mode.
TEST(StreamWrite, FputcOnAWrappingRecordStoresWhatItStoresOnOneInOneRun) {
  const std::string text = "ab\ncd\n\nefghij\nklmno";
  for (const char *mode : {"w", "wb"}) {
    for (t_int buffering : {_IOFBF, _IOLBF, _IONBF}) {
      SCOPED_TRACE(std::string(mode) + " " + std::to_string(buffering));
      std::string file[2], record[2];
      std::vector<std::string> writes[2];
      std::vector<t_int> results[2];
      for (int wrapping = 0; wrapping < 2; ++wrapping) {
        harness h;
        h.write_file("OUT.BIN", "");
        auto result = h.run([&](t_int, argv_type) -> t_int {
          far_ptr<FILE> f = fopen("OUT.BIN"_far, far_ptr<const char>(in_target(mode)));
          setvbuf(f, nullptr, buffering, 8);  // small: the buffer fills and flushes
          if (wrapping) f = wrapping_copy(f);
          for (char c : text) results[wrapping].push_back(fputc(c, f));
          fflush(f);
          record[wrapping] = from_target(platform::far_cast<char>(f), FILE::record_size);
          return 0;
        });
        ASSERT_TRUE(result.exited_with(0)) << result.message;
        file[wrapping] = h.read_file("OUT.BIN");
        writes[wrapping] = written(result.writes_to(first_file_handle));
      }
      EXPECT_EQ(results[0], results[1]);
      EXPECT_EQ(file[0], file[1]);
      EXPECT_EQ(writes[0], writes[1]);
      EXPECT_EQ(record[0], record[1]);
    }
  }
}

// fputs takes the strings its buffer holds at once without fwrite: every call gives what
// fwrite(s, strlen(s), 1) gives (result, file, DOS writes and the call that made each,
// the record's and the buffer's bytes), on text and binary streams in every buffering
// mode, for strings with and without newlines, ones that fill the free buffer exactly,
// one longer than the buffer, one inside the stream's own buffer, one that wraps at
// 64 KB, and through a record that wraps.
TEST(StreamWrite, FputsGivesWhatFwriteOfTheStringGives) {
  const std::vector<std::string> lines = {"abc",    "de\nfg",           "\n",          "", "hij\n",
                                          "k\n\nl", letter_pattern(70), "mn\nop\nqr\n"};
  struct row {
    const char *mode;
    t_int buffering;
    bool wrapping_record;
  };
  std::vector<row> rows;
  for (const char *mode : {"w", "wb"}) {
    for (t_int buffering : {_IOFBF, _IOLBF, _IONBF}) rows.push_back({mode, buffering, false});
  }
  rows.push_back({"w", _IOFBF, true});
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.mode) + " " + std::to_string(r.buffering) +
                 (r.wrapping_record ? " wrapping" : ""));
    std::string file[2], record[2], buffer[2];
    std::vector<std::string> writes[2];
    std::vector<t_int> results[2];
    for (int by_fwrite = 0; by_fwrite < 2; ++by_fwrite) {
      harness h;
      h.write_file("OUT.BIN", "");
      auto result = h.run([&](t_int, argv_type) -> t_int {
        far_ptr<FILE> f = fopen("OUT.BIN"_far, far_ptr<const char>(in_target(r.mode)));
        far_ptr<char> own = target_block(64);  // the stream's buffer (48), in the program's memory
        setvbuf(f, own, r.buffering, 48);
        if (r.wrapping_record) f = wrapping_copy(f);
        auto put = [&](far_ptr<const char> text) {
          if (!by_fwrite) {
            results[by_fwrite].push_back(fputs(text, f));
          } else {
            t_unsigned failures = statics().failed_writes;
            fwrite(text, strlen(text), 1, f);
            results[by_fwrite].push_back(statics().failed_writes != failures ? EOF : 0);
          }
          mark(1);  // the writes of each call come before its mark
        };
        for (const std::string &line : lines) put(in_target(line));
        // Short lines, so that the room left meets each size a string and its CRs need.
        far_ptr<char> short_line = in_target("x\ny\n");
        for (int i = 0; i < 25; ++i) put(short_line + i % 3);
        // A string inside the stream's own buffer, just past the cursor, and one that
        // wraps at 64 KB.
        far_ptr<char> inside = far_ptr<char>(f->cursor) + 3;
        put_bytes(inside.segment, inside.offset, std::string("s\nt", 4));
        put(inside);
        far_ptr<char> wrapping(0x6FFF, 0xFFFC);
        put_bytes(wrapping.segment, wrapping.offset, "uv\nw");
        put_bytes(wrapping.segment, 0, std::string("xy\0", 3));
        put(wrapping);
        buffer[by_fwrite] = from_target(own, 48);
        fflush(f);
        record[by_fwrite] = from_target(platform::far_cast<char>(f), FILE::record_size);
        return 0;
      });
      ASSERT_TRUE(result.exited_with(0)) << result.message;
      file[by_fwrite] = h.read_file("OUT.BIN");
      for (const auto &c : result.calls) {
        if (c.in.ah() == 0x30) writes[by_fwrite].push_back("<mark>");
        if (c.in.ah() == 0x40 && c.in.bx == first_file_handle) writes[by_fwrite].push_back(c.data);
      }
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(file[0], file[1]);
    EXPECT_EQ(writes[0], writes[1]);
    EXPECT_EQ(record[0], record[1]);
    EXPECT_EQ(buffer[0], buffer[1]);
  }
}

TEST(StreamWrite, AValueWhoseLowByteIsANewlineStoresCrLfOnTextStreams) {
  for (t_int mode : {_IOFBF, _IOLBF, _IONBF}) {  // the fast path, and two slow ones
    SCOPED_TRACE(mode);
    harness h;
    h.write_file("OUT.TXT", "");
    t_int got = 0;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("OUT.TXT"_far, "w"_far);
      setvbuf(f, nullptr, mode, 64);
      got = fputc(0x10A, f);
      fclose(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(got, 0x10A);
    EXPECT_EQ(h.read_file("OUT.TXT"), "\r\n");
  }
}

TEST(StreamWrite, CharacterAndLineWritesReturnEofWhenTheirWriteFailed) {
  harness h;
  std::vector<t_int> seen;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        seen.push_back(putchar('\n'));  // the line goes out and fails
        seen.push_back(puts("ab"_far));
        seen.push_back(putc('\n', stdout));
        seen.push_back(fputc('c', stdout));  // stored: no write yet
        return 0;
      },
      with_faults({{.handle = 1, .times = 3, .error = 29}}));
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(seen, (std::vector<t_int>{EOF, EOF, EOF, 'c'}));
}

TEST(StreamWrite, PutsPutcharAndPutcWriteToStdout) {
  harness h;
  std::vector<t_int> results;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    results.push_back(putchar('a'));
    results.push_back(putc('b', stdout));
    results.push_back(puts("cd"_far));
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(results, (std::vector<t_int>{'a', 'b', 10}));
  EXPECT_EQ(written(result.writes_to(1)), std::vector<std::string>{"abcd\r\n"});
}

TEST(StreamWrite, FputsReportsAWriteThatFailedDuringTheCall) {
  struct row {
    const char *name;
    injected_fault fault;
    t_int err_no;
  };
  for (const row &r : {row{"DOS error", {.handle = 1, .error = 29}, 29},
                       row{"short write", {.handle = 1, .short_count = 2}, 39}}) {
    SCOPED_TRACE(r.name);
    harness h;
    std::vector<t_int> seen;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          seen.push_back(fputs("abc\n"_far, stdout));
          seen.push_back(ferror(stdout));
          seen.push_back(errno);
          seen.push_back(fputs("def\n"_far, stdout));  // already in error, but writing fine
          seen.push_back(ferror(stdout));
          return 0;
        },
        with_faults({r.fault}));
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(seen, (std::vector<t_int>{EOF, 1, r.err_no, 0, 1}));
    EXPECT_EQ(result.out, "abc\r\ndef\r\n");  // nothing lost, nothing twice
  }
}

TEST(StreamWrite, ShortBufferWriteKeepsTheUntakenBytesPending) {
  harness h;
  h.write_file("OUT.TXT", "");
  std::vector<t_int> seen;
  std::string left;
  long pos = 0;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        far_ptr<FILE> f = fopen("OUT.TXT"_far, "w"_far);
        fputs("hello\n"_far, f);
        seen.push_back(fflush(f));
        seen.push_back(ferror(f));
        seen.push_back(errno);
        left = pending_bytes(f);
        pos = position(f);
        seen.push_back(fflush(f));
        fclose(f);
        return 0;
      },
      with_faults({{.handle = first_file_handle, .short_count = 3}}));
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(seen, (std::vector<t_int>{EOF, 1, 39, 0}));
  EXPECT_EQ(left, "lo\r\n");
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(written(result.writes_to(first_file_handle)),
            (std::vector<std::string>{"hello\r\n", "lo\r\n"}));
  EXPECT_EQ(h.read_file("OUT.TXT"), "hello\r\n");
}

// After a failed write the count tells how much of the request the stream holds, so a
// caller that writes the rest again gets every byte into the file exactly once.
TEST(StreamWrite, RetryAfterAFailedWriteDuplicatesNothing) {
  struct row {
    const char *mode;
    std::string data;
    injected_fault fault;
    size_t taken;
    std::string file;
  };
  const std::string letters = letter_pattern(25);
  std::string with_newlines = "abcd\nefgh\nijkl";
  const injected_fault error{.handle = first_file_handle, .error = 29};
  const injected_fault short4{.handle = first_file_handle, .short_count = 4};
  const std::vector<row> rows = {
      {"wb", letters, error, 7, letters},
      {"wb", letters, short4, 7, letters},
      {"w", letters, error, 7, letters},
      {"w", letters, short4, 7, letters},
      {"w", with_newlines, error, 6, "abcd\r\nefgh\r\nijkl"},
      {"w", with_newlines, short4, 6, "abcd\r\nefgh\r\nijkl"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.mode << " " << r.data << " error " << r.fault.error);
    harness h;
    h.write_file("OUT", "");
    size_t first = 99;
    t_int error_after = 0;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          far_ptr<char> p = in_target(r.data);
          far_ptr<char> mode = in_target(r.mode);
          far_ptr<FILE> f = fopen("OUT"_far, mode);
          setvbuf(f, nullptr, _IOFBF, 10);
          auto n = static_cast<size_t>(r.data.size() - 3);
          fwrite(p, 1, 3, f);  // stays in the buffer, so the large request tops it up
          first = fwrite(p + 3, 1, n, f);
          error_after = ferror(f);
          fwrite(p + 3 + first, 1, static_cast<size_t>(n - first), f);
          fclose(f);
          return 0;
        },
        with_faults({r.fault}));
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(first, r.taken);
    EXPECT_EQ(error_after, 1);
    EXPECT_EQ(h.read_file("OUT"), r.file);
  }
}

TEST(StreamWrite, EachFailedWriteCountsOnce) {
  harness h;
  h.write_file("OUT.TXT", "");
  std::vector<t_unsigned> counts;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        far_ptr<FILE> f = fopen("OUT.TXT"_far, "w"_far);
        counts.push_back(statics().failed_writes);
        fputs("a"_far, f);
        fflush(f);  // DOS error
        counts.push_back(statics().failed_writes);
        fflush(f);  // short
        counts.push_back(statics().failed_writes);
        fflush(f);  // fine
        counts.push_back(statics().failed_writes);
        return 0;
      },
      with_faults({{.handle = first_file_handle, .error = 29},
                   {.handle = first_file_handle, .short_count = 0}}));
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(counts, (std::vector<t_unsigned>{0, 1, 2, 2}));
  EXPECT_EQ(h.read_file("OUT.TXT"), "a");
}

}  // namespace
}  // namespace morvane::test
