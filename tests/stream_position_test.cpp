// Positioning, status and file names, through the DOS call record: ftell's byte position,
// fseek inside the buffer and by moving DOS's file pointer (with what each leaves for the
// next read and write), rewind, direction changes without fseek, refused and failed
// moves, perror, remove, rename and tmpnam.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <morvane/errno.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "tests/support/call_marks.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::u16;

// Byte k is the digit k % 10, so the bytes read back show where a read began: three bytes from
// offset 17 of digits(20) are "789".
std::string digits(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('0' + i % 10);
  return s;
}

// Called from inside h.run, because the block it reads into is allocated in the emulated program.
// The string is as long as fread's count, not as n, so at the end of the file it comes back short
// or empty. The copy is taken before free gives the block up.
std::string read_bytes(far_ptr<FILE> f, std::size_t n) {
  far_ptr<char> buf = target_block(n);
  std::string got = from_target(buf, fread(buf, 1, static_cast<size_t>(n), f));
  free(buf);
  return got;
}

// Text mode writes a newline as CR LF and reads the pair back as one character, so a single
// character can move the position by two. ftell has to follow the bytes in the file, not the
// characters the program handled.
TEST(StreamPosition, FtellCountsTheFilesBytes) {
  harness h;
  h.write_file("OUT.TXT", "");
  h.write_file("IN.TXT", "ab\r\ncd");
  // The program stores its results in host variables captured by reference, and they are checked
  // once it has exited. Starting them at -1, a position none of the checks expects, makes a value
  // that was never stored fail.
  long opened_w = -1, after_line = -1, opened_r = -1, after_pair = -1, std_in = -1;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    std_in = ftell(stdin).value();
    far_ptr<FILE> w = fopen("OUT.TXT"_far, "w"_far);
    opened_w = ftell(w).value();
    fputs("abcd\n"_far, w);
    after_line = ftell(w).value();
    far_ptr<FILE> r = fopen("IN.TXT"_far, "r"_far);
    opened_r = ftell(r).value();
    read_bytes(r, 3);  // a, b and the newline of the CR LF pair
    after_pair = ftell(r).value();
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(std_in, 0);
  EXPECT_EQ(opened_w, 0);
  // Four letters and the CR LF pair: 4 + 2 = 6, although fputs was given five characters.
  EXPECT_EQ(after_line, 6);
  EXPECT_EQ(opened_r, 0);
  EXPECT_EQ(after_pair, 4);
}

// Five bytes read put the saved position at 5; the two fgetc calls move on to 7. After fsetpos the
// next byte is 'f', at offset 5, where a failed restore would give 'h'.
TEST(StreamPosition, FgetposAndFsetposReturnToASavedPosition) {
  harness h;
  h.write_file("IN.TXT", "abcdefghij");
  std::string again;
  t_int got = 0, set = -1;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("IN.TXT"_far, "r+"_far);
    read_bytes(f, 5);
    // The fpos_t has to lie in target memory: fgetpos and fsetpos take its target address, which a
    // host variable does not have.
    platform::stack_local<fpos_t> pos;
    got = fgetpos(f, pos.address());
    fgetc(f);
    fgetc(f);
    set = fsetpos(f, pos.address());
    again = read_bytes(f, 1);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(got, 0);
  EXPECT_EQ(set, 0);
  EXPECT_EQ(again, "f");
}

// fseek moves the cursor, with no DOS call, only on a reading stream opened with '+' and
// only to a target strictly inside the load; every other seek is one 42h (SEEK_END with
// a negative offset two: one learns the size) and the next read loads from the target.
// Every seek drops a held character and leaves the position at the target.
TEST(StreamPosition, FseekMovesInsideTheBufferOnlyStrictlyInsideTheLoadOfAnUpdateStream) {
  struct row {
    const char *name;
    const char *mode;
    t_long offset;
    t_int origin;
    t_int next;  // what fgetc gives after the seek
    // The 42h (move file pointer) and 3Fh (read) calls expected between the two marks, which
    // enclose the fseek, one ftell and one fgetc.
    std::size_t seeks, reads;
  };
  // The ten bytes are one load; two are read and an 'x' is held, at position 2.
  const row rows[] = {
      {"here, by SEEK_SET", "r+", t_long(2), SEEK_SET, 'c', 0, 0},
      {"here, by SEEK_CUR", "r+", t_long(0), SEEK_CUR, 'c', 0, 0},
      {"back by SEEK_CUR", "r+", t_long(-1), SEEK_CUR, 'b', 0, 0},
      {"the load's last byte", "r+", t_long(9), SEEK_SET, 'j', 0, 0},
      {"the load's first byte", "r+", t_long(0), SEEK_SET, 'a', 1, 1},
      {"the load's end", "r+", t_long(10), SEEK_SET, EOF, 1, 1},
      {"from the end", "r+", t_long(-3), SEEK_END, 'h', 2, 1},
      {"here on r", "r", t_long(0), SEEK_CUR, 'c', 1, 1},
      {"inside the load on r", "r", t_long(5), SEEK_SET, 'f', 1, 1},
      {"inside the load on rb", "rb", t_long(5), SEEK_SET, 'f', 1, 1},
  };
  // Traced for "from the end": the target is 10 - 3 = 7, the next byte 'h', and the two seeks are
  // the one that learns the size and the one that moves. For "the load's first byte" the target 0
  // lies on the load's edge, not strictly inside it, so even on r+ it costs one seek and one new
  // load.
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.name) + " on " + r.mode);
    harness h;
    h.write_file("IN.TXT", "abcdefghij");
    t_int held = 0, res = -1, next = 0;
    long at_target = -1, target = -1;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("IN.TXT"_far, in_target(r.mode));
      fgetc(f);
      fgetc(f);
      held = ungetc('x', f);
      // The absolute offset the seek should reach, worked out before mark(1) so that this ftell
      // stays out of the counted calls. The held 'x' does not lower the position: "back by
      // SEEK_CUR" starts from 2 and aims at 1, the 'b'.
      target = (r.origin == SEEK_SET   ? r.offset
                : r.origin == SEEK_CUR ? ftell(f) + r.offset
                                       : t_long(10) + r.offset)
                   .value();
      mark(1);
      res = fseek(f, r.offset, r.origin);
      // This ftell lies between the marks, so a 42h of its own would be counted. The rows with 0
      // seeks hold only if it answers from the stream's own state.
      at_target = ftell(f).value();
      next = fgetc(f);
      mark(2);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(held, 'x');
    EXPECT_EQ(res, 0);
    EXPECT_EQ(at_target, target);
    EXPECT_EQ(next, r.next);  // never the held 'x'
    auto between = calls_between(result, 1, 2);
    EXPECT_EQ(count_of(between, 0x42), r.seeks);
    EXPECT_EQ(count_of(between, 0x3F), r.reads);
  }
}

// rewind is fseek to 0: the next read gives the first byte again, and neither indicator
// changes (one set stays set).
TEST(StreamPosition, RewindGoesBackToTheStartAndKeepsTheIndicators) {
  // Each mode is tried both with the rewind coming in mid-file and with it coming after the end
  // was met. The file has eight bytes, so asking for ten sets the end-of-file indicator and asking
  // for three does not.
  struct row {
    const char *mode;
    std::size_t read_first;  // bytes read before rewind; 10 meets the end of the file
  };
  for (row r : {row{"r", 3}, row{"r+", 3}, row{"rb", 10}, row{"r+", 10}}) {
    SCOPED_TRACE(std::string(r.mode) + " after " + std::to_string(r.read_first));
    harness h;
    h.write_file("IN.TXT", "abcdefgh");
    long pos = -1;
    t_int first = 0, eof_before = -1, eof_after = -1, error_after = -1;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("IN.TXT"_far, in_target(r.mode));
      read_bytes(f, r.read_first);
      // Taken before rewind, so that the later check compares the indicator with itself across the
      // call. ISO C has rewind clear the error indicator; here both indicators outlive it.
      eof_before = feof(f);
      rewind(f);
      pos = ftell(f).value();
      eof_after = feof(f);
      error_after = ferror(f);
      first = fgetc(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(pos, 0);
    // In the rows that read ten bytes the end-of-file indicator is still set at this point, so a
    // set indicator must not keep fgetc from loading again.
    EXPECT_EQ(first, 'a');
    EXPECT_EQ(eof_before, r.read_first > 8 ? 1 : 0);
    EXPECT_EQ(eof_after, eof_before);
    EXPECT_EQ(error_after, 0);
  }
  // The error indicator stays set too.
  harness h;
  h.write_file("IN.TXT", "abcdefgh");
  t_int error = 0, first = 0;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        far_ptr<FILE> f = fopen("IN.TXT"_far, "r"_far);
        fgetc(f);  // the first load fails
        // The rewind comes between the failed load and the retry. The injected fault has been used
        // up by the first read, so the fgetc after it loads normally and gives 'a' while ferror
        // still reports 1.
        rewind(f);
        error = ferror(f);
        first = fgetc(f);
        return 0;
      },
      with_faults({{.service = 0x3F, .handle = first_file_handle, .error = 30}}));
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(error, 1);
  EXPECT_EQ(first, 'a');
}

// Fifteen of the twenty bytes are read first, so SEEK_CUR counts from 15: -12 leads to 3, and the
// read gives "345". SEEK_END counts from 20: -3 leads to 17, and +5 to 25, which is accepted
// although the file ends before it.
TEST(StreamPosition, FseekOutsideTheBufferMovesDosFilePointer) {
  struct row {
    const char *name;
    const char *mode;
    t_long offset;
    t_int origin;
    std::string next;  // the bytes a read gives afterwards
    long position;
  };
  const std::vector<row> rows = {
      {"from the end", "rb", t_long(-3), SEEK_END, "789", 17},
      {"end itself", "rb", t_long(0), SEEK_END, "", 20},
      {"backwards on r", "r", t_long(2), SEEK_SET, "23", 2},
      {"from the current position", "rb", t_long(-12), SEEK_CUR, "345", 3},
      {"past the end", "rb+", t_long(5), SEEK_END, "", 25},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    h.write_file("IN.DAT", digits(20));
    std::string next;
    long pos = -1;
    t_int res = -1;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("IN.DAT"_far, in_target(r.mode));
      read_bytes(f, 15);
      res = fseek(f, r.offset, r.origin);
      // Asked before the read, which would move the position on: "from the end" stands at 17 here
      // and at 20 three bytes later.
      pos = ftell(f).value();
      // A row that expects nothing still asks for one byte. A request for none would return an
      // empty string wherever the stream stood and so prove nothing.
      next = read_bytes(f, r.next.size() + (r.next.empty() ? 1 : 0));
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(res, 0);
    EXPECT_EQ(pos, r.position);
    EXPECT_EQ(next, r.next);
  }
}

// The seek goes to 3 + 2 = 5, two bytes beyond the end, and only the write there makes the file
// longer. The skipped offsets 3 and 4 read as zero bytes and the size becomes 6.
TEST(StreamPosition, WritingPastTheEndAfterFseekExtendsTheFile) {
  harness h;
  h.write_file("OUT.DAT", "abc");
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("OUT.DAT"_far, "rb+"_far);
    fseek(f, t_long(2), SEEK_END);
    fputc('z', f);
    fclose(f);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  // The length is given because the text holds zero bytes; built from the literal alone, the
  // string would end after "abc".
  EXPECT_EQ(h.read_file("OUT.DAT"), std::string("abc\0\0z", 6));
}

// No file grows past 2 GiB - 1 bytes, FAT16's largest: a write that would pass it writes
// what fits and fails as on a full disk, whatever the seeks before it asked for.
TEST(StreamPosition, NoFileGrowsPastTheLargestDosFile) {
  constexpr std::uintmax_t largest = 0x7FFFFFFF;
  harness h;
  h.write_file("BIG.DAT", "abc");
  t_int cut_closed = 0, cut_errno = 0;
  std::vector<t_int> closed;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("BIG.DAT"_far, "rb+"_far);
    if (!f) return 1;
    // Two bytes short of the limit: of "wxyz" the 'w' and 'x' fit at 0x7FFFFFFD and 0x7FFFFFFE,
    // and the 'y' and 'z' do not. The failure is looked for at fclose, which writes out what is
    // still pending.
    fseek(f, t_long(0x7FFFFFFD), SEEK_SET);
    fwrite("wxyz"_far, 1, 4, f);
    cut_closed = fclose(f);
    // Saved at once, because the eight failing closes in the loop may set errno again.
    cut_errno = errno;
    for (int i = 0; i < 8; ++i) {
      far_ptr<FILE> g = fopen("BIG.DAT"_far, "rb+"_far);
      if (!g) return 2;
      // Counted from a file already at its largest size, this target lies far beyond the limit, so
      // not even one byte fits. Repeating it checks that no failed attempt lets the file grow for
      // the next one.
      fseek(g, t_long(0x7FFFFFFF), SEEK_END);
      fputc('z', g);
      closed.push_back(fclose(g));
    }
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(cut_closed, EOF);
  EXPECT_EQ(cut_errno, 39);
  EXPECT_EQ(closed, std::vector<t_int>(8, EOF));
  EXPECT_EQ(std::filesystem::file_size(h.host_path("BIG.DAT")), largest);
  std::ifstream big(h.host_path("BIG.DAT"), std::ios::binary);
  std::string head(3, '\0'), tail(3, '\0');
  big.read(head.data(), 3);
  // The last three bytes are one byte of the gap that the first seek skipped, read as zero, and
  // then the 'w' and 'x' that fitted. The head is read as well, to show that no 'z' landed at the
  // start.
  big.seekg(static_cast<std::streamoff>(largest - 3));
  big.read(tail.data(), 3);
  EXPECT_EQ(head, "abc");
  EXPECT_EQ(tail, std::string("\0wx", 3));
}

// The pending bytes belong at offset 0, so they have to go out before the file pointer moves;
// written after the move, "ab" would land at offset 6. The recorded calls show this order: 40h
// (write) with "ab", then a single 42h.
TEST(StreamPosition, FseekOnAWritingStreamWritesThePendingBytesThenMovesOnce) {
  harness h;
  h.write_file("OUT.DAT", digits(10));
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("OUT.DAT"_far, "rb+"_far);
    fwrite("ab"_far, 1, 2, f);
    mark(1);
    fseek(f, t_long(6), SEEK_SET);
    mark(2);
    fputc('z', f);
    fclose(f);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  auto between = calls_between(result, 1, 2);
  // An assertion that stops the test, because the next lines index both calls.
  ASSERT_EQ(between.size(), 2u);
  EXPECT_EQ(between[0].in.ah(), 0x40);
  EXPECT_EQ(between[0].data, "ab");
  EXPECT_EQ(between[1].in.ah(), 0x42);
  EXPECT_EQ(h.read_file("OUT.DAT"), "ab2345z789");
}

// The first three targets come to -1 each: from the start directly, from here as 5 - 6, and from
// the end as (BUFSIZ + 10) - (BUFSIZ + 11). The other two rows give an origin that is none of the
// three SEEK values.
TEST(StreamPosition, RefusedTargetsChangeNothing) {
  struct row {
    const char *name;
    t_long offset;
    t_int origin;
  };
  const std::vector<row> rows = {{"below 0 from the start", t_long(-1), SEEK_SET},
                                 {"below 0 from here", t_long(-6), SEEK_CUR},
                                 {"below 0 from the end", t_long(-(BUFSIZ + 11)), SEEK_END},
                                 {"origin 3", t_long(0), 3},
                                 {"origin -1", t_long(0), -1}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    // Longer than BUFSIZ, so that one load cannot hold it all. With a shorter file the reads after
    // the refused seek could be served from the buffer, and a moved DOS pointer would go unseen.
    const std::string data = digits(BUFSIZ + 10);
    h.write_file("IN.DAT", data);
    t_int res = 0, err_no = 0;
    long before = 0, after = 0;
    std::string rest;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("IN.DAT"_far, "rb+"_far);
      read_bytes(f, 5);
      // A marker value, not an error being tested: finding 77 again after the call shows that
      // fseek left errno alone.
      errno = 77;
      before = ftell(f).value();
      res = fseek(f, r.offset, r.origin);
      err_no = errno;
      after = ftell(f).value();
      // Asks for more than the BUFSIZ + 5 bytes that are left, so the read runs to the end of the
      // file and has to take up again at the right place after the buffered bytes.
      rest = read_bytes(f, BUFSIZ + 10);  // the reload shows where DOS's pointer stands
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_NE(res, 0);
    EXPECT_EQ(err_no, 77);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(rest == data.substr(5)) << rest.size();
  }
}

// A target below 0 on a stream with bytes pending: -1 with errno as it was, nothing
// written and DOS's pointer where it was (from the end, the 42h that learns the size is
// undone by a second one), so the bytes still go to their place.
TEST(StreamPosition, ARefusedTargetWithBytesPendingWritesAndMovesNothing) {
  // Three bytes are pending from offset 4, which puts the position at 7. The rows aim at -1
  // directly, as 7 - 8, and as 12 - 13. The seeks column counts the 42h calls of the refused fseek
  // alone.
  struct row {
    const char *name;
    t_long offset;
    t_int origin;
    std::size_t seeks;
  };
  const row rows[] = {{"below 0 from the start", t_long(-1), SEEK_SET, 0},
                      {"below 0 from here", t_long(-8), SEEK_CUR, 0},
                      {"below 0 from the end", t_long(-13), SEEK_END, 2}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    h.write_file("OUT.DAT", digits(12));
    t_int res = 0, err_no = 0;
    long pos = -1;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("OUT.DAT"_far, "rb+"_far);
      read_bytes(f, 2);
      fseek(f, t_long(4), SEEK_SET);
      fwrite("abc"_far, 1, 3, f);  // pending for offsets 4 to 6
      errno = 77;
      mark(1);
      res = fseek(f, r.offset, r.origin);
      mark(2);
      err_no = errno;
      pos = ftell(f).value();
      // One more byte shows where the stream really stands: 'd' has to follow "abc" at offset 7,
      // giving "0123abcd89" before the last two digits. A pointer left at the end of the file
      // would put the bytes elsewhere.
      fputc('d', f);
      fclose(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_NE(res, 0);
    EXPECT_EQ(err_no, 77);
    EXPECT_EQ(pos, 7);
    auto between = calls_between(result, 1, 2);
    // No 40h between the marks means that the refused seek did not write the pending bytes; they
    // go out later, outside the marks.
    EXPECT_EQ(count_of(between, 0x40), 0u);
    EXPECT_EQ(count_of(between, 0x42), r.seeks);
    EXPECT_EQ(h.read_file("OUT.DAT"), "0123abcd89" + digits(2));
  }
}

// SEEK_END counts the bytes still pending: the file's end is where they end when they
// lie beyond DOS's size.
TEST(StreamPosition, SeekEndCountsTheBytesStillPending) {
  struct row {
    const char *name;
    std::string file;
    t_long offset;
    long position;
    std::string after;  // the file once a 'Z' is written there
  };
  const row rows[] = {
      {"all pending", "", t_long(-2), 8, "01234567Z9"},
      {"pending past the old end", "wxyz", t_long(-2), 8, "01234567Z9"},
      {"pending inside the file", digits(20), t_long(-2), 18, digits(18) + "Z9"},
      {"the end itself", "", t_long(0), 10, "0123456789Z"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    h.write_file("OUT.DAT", r.file);
    t_int res = -1;
    long pos = -1;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("OUT.DAT"_far, "wb+"_far);
      fwrite(in_target(digits(10)), 1, 10, f);
      res = fseek(f, r.offset, SEEK_END);
      // For "all pending" the file is empty and ten bytes wait in the buffer, so the end counts as
      // 10 and the offset -2 gives 8. The 'Z' then replaces the '8' and leaves the '9' behind it.
      pos = ftell(f).value();
      fputc('Z', f);
      fclose(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(res, 0);
    EXPECT_EQ(pos, r.position);
    EXPECT_EQ(h.read_file("OUT.DAT"), r.after);
  }
}

TEST(StreamPosition, FailedMovesAndFailedPendingWritesReportNonzero) {
  // A move that DOS refuses: a closed standard stream has a handle DOS never handed out.
  harness h;
  h.write_file("OUT.DAT", "");
  t_int refused = 0, err_no = 0, set = 0, pending_failed = 0, error = 0;
  long pos = -1;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        far_ptr<FILE> f = fopen("OUT.DAT"_far, "wb"_far);
        fwrite("abc"_far, 1, 3, f);
        // The injected fault makes the write of the pending "abc" fail, so fseek gives up before
        // it moves. The position stays at 3 and the error indicator is set. The fault is spent by
        // then, which lets fclose write the same bytes with success.
        pending_failed = fseek(f, t_long(0), SEEK_SET);
        error = ferror(f);
        pos = ftell(f).value();
        fclose(stdin);
        refused = fseek(stdin, t_long(0), SEEK_SET);
        // Read before fsetpos, which fails on the same closed stream and could set errno itself.
        // DOS's error 6 is an invalid handle.
        err_no = errno;
        platform::stack_local<fpos_t> zero;
        set = fsetpos(stdin, zero.address());
        return 0;
      },
      with_faults({{.service = 0x40, .handle = first_file_handle, .error = 29}}));
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_NE(refused, 0);
  EXPECT_EQ(err_no, 6);
  EXPECT_NE(set, 0);
  EXPECT_NE(pending_failed, 0);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(pos, 3);                         // the bytes stay pending, nothing moved
  EXPECT_EQ(h.read_file("OUT.DAT"), "abc");  // written by the closing flush
}

// Two ways in which the buffer can stop matching the file around the position: setvbuf replaces it
// in the middle of reading, and a read of 2 * BUFSIZ bytes is larger than the buffer. In both
// cases a short seek back must give the file's bytes and not whatever the buffer holds.
TEST(StreamPosition, FseekAfterSetvbufOrABypassReadReadsTheFilesBytes) {
  harness h;
  const std::string data = digits(3 * BUFSIZ);
  h.write_file("IN.DAT", data);
  std::string after_setvbuf, after_bypass;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("IN.DAT"_far, "r+"_far);
    read_bytes(f, 100);
    setvbuf(f, nullptr, _IOFBF, 512);
    fseek(f, t_long(50), SEEK_SET);
    after_setvbuf = read_bytes(f, 4);
    far_ptr<FILE> g = fopen("IN.DAT"_far, "rb+"_far);
    read_bytes(g, 2 * BUFSIZ);
    // Back from 2 * BUFSIZ by ten. The file goes on for another BUFSIZ bytes, so a seek that
    // failed to move would read ten other bytes rather than meet the end.
    fseek(g, t_long(-10), SEEK_CUR);
    after_bypass = read_bytes(g, 10);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(after_setvbuf, data.substr(50, 4));
  EXPECT_EQ(after_bypass, data.substr(2 * BUFSIZ - 10, 10));
}

// ISO C asks for a positioning call (or, after writing, a flush) when an update stream changes
// between reading and writing. The first row makes one; the second goes from read to write and
// back without it and relies on the library to line up the position each time.
TEST(StreamPosition, DirectionChangesWithAndWithoutFseek) {
  struct row {
    const char *name;
    bool seek_between;
  };
  for (row r : {row{"write, fseek back, read", true}, row{"read, write, read", false}}) {
    SCOPED_TRACE(r.name);
    harness h;
    h.write_file("DATA.TXT", "0123456789");
    std::string first, second;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("DATA.TXT"_far, "r+"_far);
      if (r.seek_between) {
        fputs("ab"_far, f);
        // The seek also writes the pending "ab", so the read from the start sees it: "ab23".
        fseek(f, t_long(0), SEEK_SET);
        first = read_bytes(f, 4);
      } else {
        first = read_bytes(f, 3);
        fputs("XY"_far, f);  // at offset 3, although the buffer holds the whole file
        // Reading goes on after the two bytes written at offsets 3 and 4, so it gives "56";
        // resuming at the buffer's old place would give the overwritten "34".
        second = read_bytes(f, 2);
      }
      fclose(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    if (r.seek_between) {
      EXPECT_EQ(first, "ab23");
      EXPECT_EQ(h.read_file("DATA.TXT"), "ab23456789");
    } else {
      EXPECT_EQ(first, "012");
      EXPECT_EQ(second, "56");
      EXPECT_EQ(h.read_file("DATA.TXT"), "012XY56789");
    }
  }
}

// A write after a read drops the character that ungetc holds, whether the buffer still
// holds unread bytes or is used up: the next read gives the byte after the one written.
TEST(StreamPosition, AWriteAfterUngetcDropsTheHeldCharacter) {
  // In the first row one byte is read, so 'Y' goes to offset 1 and the next read gives 'c' from
  // offset 2. Had the held character moved the position back, 'Y' would have replaced the 'a'. In
  // the other two rows 'Y' is appended and the read after it meets the end.
  struct row {
    const char *name;
    std::string file;
    std::size_t read_first;
    t_int next;
    std::string after;
  };
  const row rows[] = {
      {"unread bytes in the buffer", "abcdef", 1, 'c', "aYcdef"},
      {"the buffer used up", "a", 1, EOF, "aY"},
      {"the buffer used up by fread", "abcdef", 6, EOF, "abcdefY"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    h.write_file("DATA.TXT", r.file);
    t_int next = 0;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("DATA.TXT"_far, "r+"_far);
      read_bytes(f, r.read_first);
      ungetc('x', f);
      fputc('Y', f);
      next = fgetc(f);
      fclose(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(next, r.next);
    EXPECT_EQ(h.read_file("DATA.TXT"), r.after);
  }
}

// The text depends only on whether errno is 0, and the prefix with its ": " is left out when it is
// null or empty. ISO C sends perror to standard error; here the message goes to standard output,
// with its newline written as CR LF.
TEST(StreamPosition, PerrorPrintsOnStandardOutput) {
  struct row {
    const char *prefix;  // null for perror(NULL)
    t_int err;
    std::string out;
  };
  const std::vector<row> rows = {{"copy", 0, "copy: No error has occurred\r\n"},
                                 {"copy", 2, "copy: An error has occurred\r\n"},
                                 {"", 2, "An error has occurred\r\n"},
                                 {nullptr, 0, "No error has occurred\r\n"}};
  for (const row &r : rows) {
    harness h;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      errno = r.err;
      // A null prefix has to reach perror as a null far pointer, so it is not passed through
      // in_target. The casts give both arms of the conditional the same type.
      perror(r.prefix ? far_ptr<const char>(in_target(r.prefix)) : far_ptr<const char>());
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(result.err, "");
  }
}

// The order matters: the refused rename has to leave OLD.TXT in place for the last call to rename
// it. errno is saved after each failure, before another call can change it. DOS's error 2 is file
// not found and 5 is access denied, the answer when the new name is taken.
TEST(StreamPosition, RemoveAndRenameReportWhatDosRefused) {
  harness h;
  h.write_file("OLD.TXT", "old");
  h.write_file("TAKEN.TXT", "taken");
  h.write_file("GONE.TXT", "x");
  t_int missing = 0, missing_errno = 0, onto = 0, onto_errno = 0, removed = -1, renamed = -1;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    missing = remove("NONE.TXT"_far);
    missing_errno = errno;
    onto = rename("OLD.TXT"_far, "TAKEN.TXT"_far);
    onto_errno = errno;
    removed = remove("GONE.TXT"_far);
    renamed = rename("OLD.TXT"_far, "NEW.TXT"_far);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(missing_errno, 2);
  EXPECT_EQ(onto, -1);
  EXPECT_EQ(onto_errno, 5);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(renamed, 0);
  // Still the old contents: rename does not replace an existing file.
  EXPECT_EQ(h.read_file("TAKEN.TXT"), "taken");
  EXPECT_EQ(h.read_file("NEW.TXT"), "old");
  EXPECT_FALSE(h.exists("GONE.TXT"));
  EXPECT_FALSE(h.exists("OLD.TXT"));
}

// No name DOS refuses, nor a device's name, is ever made, renamed or removed on the drive.
TEST(StreamPosition, RemoveAndRenameNeverMakeNamesDosForbidsOrDeviceNames) {
  harness h;
  h.write_file("OLD.TXT", "old");
  // A host file whose name is a DOS device. A remove or rename that passed the name on to the host
  // could reach it, and the snapshot taken afterwards would differ.
  h.write_file("con", "a host file named con");
  const directory_snapshot before = take_snapshot(h.root());
  struct row {
    std::string name;
    t_int error;
  };
  // Device names give 2, also with an extension ("CON.TXT") or behind a drive and root; names with
  // a forbidden character give 3. The control character is written with three octal digits, since
  // a hexadecimal escape would take in the 'B' after it.
  const row rows[] = {
      {"NUL", 2},        {"AUX", 2},     {"CON.TXT", 2},  {"C:\\PRN", 2},
      {"A\001B.TXT", 3}, {"A|B.TXT", 3}, {"A\"B.TXT", 3}, {"A*B.TXT", 3},
  };
  std::vector<std::pair<t_int, t_int>> renamed;  // result and errno
  std::pair<t_int, t_int> removed_con, renamed_con;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    for (const row &r : rows) {
      // Cleared for each row, so that the error of the row before cannot pass for this one's.
      errno = 0;
      t_int got = rename("OLD.TXT"_far, in_target(r.name));
      renamed.emplace_back(got, errno);
    }
    errno = 0;
    removed_con.first = remove("CON"_far);
    removed_con.second = errno;
    errno = 0;
    renamed_con.first = rename("con"_far, "NEW.TXT"_far);
    renamed_con.second = errno;
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  // Checked first because the loop pairs results and rows by index.
  ASSERT_EQ(renamed.size(), std::size(rows));
  for (std::size_t i = 0; i < renamed.size(); ++i) {
    SCOPED_TRACE("rename to \"" + rows[i].name + "\"");
    EXPECT_EQ(renamed[i], std::make_pair(t_int{-1}, rows[i].error));
  }
  EXPECT_EQ(removed_con, std::make_pair(t_int{-1}, t_int{2}));
  EXPECT_EQ(renamed_con, std::make_pair(t_int{-1}, t_int{2}));
  // Compares the whole drive, so a file created under a forbidden name, a lost OLD.TXT or a
  // touched "con" would each show.
  EXPECT_EQ(take_snapshot(h.root()), before);
}

TEST(StreamPosition, TmpnamStepsTheEighthCharacterAndWraps) {
  harness h;
  std::vector<std::string> names;
  bool same_address = false, returned_buffer = false;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<char> first = tmpnam(nullptr);
    // Copied out before the next call, because tmpnam(nullptr) returns the same buffer each time
    // and overwrites the name in it. The fixed count of 13 (eight characters, the dot, three more
    // and the terminator) also keeps a name whole when its eighth character is zero.
    names.push_back(from_target(first, 13));
    far_ptr<char> second = tmpnam(nullptr);
    same_address = first == second;
    names.push_back(from_target(second, 13));
    far_ptr<char> buf = target_block(13);
    // A name made in the caller's buffer steps the same character as the others: it gets 'D' after
    // 'B' and 'C'.
    returned_buffer = tmpnam(buf) == buf;
    names.push_back(from_target(buf, 13));
    // 'D' is 68 and 68 + 188 = 256, which wraps to 0 in one byte. The loop makes 187 of those
    // steps and the next call, whose name is kept, makes the last.
    for (int i = 0; i < 187; ++i) tmpnam(nullptr);  // 'D' + 188 wraps to 0
    names.push_back(from_target(tmpnam(nullptr), 13));
    names.push_back(from_target(tmpnam(nullptr), 13));
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_TRUE(same_address);
  EXPECT_TRUE(returned_buffer);
  EXPECT_EQ(names, (std::vector<std::string>{
                       std::string("ZZZZZZZB.$$$\0", 13), std::string("ZZZZZZZC.$$$\0", 13),
                       std::string("ZZZZZZZD.$$$\0", 13), std::string("ZZZZZZZ\0.$$$\0", 13),
                       std::string("ZZZZZZZ\1.$$$\0", 13)}));
  // 3Dh is DOS's call to open a file: none is made, so tmpnam does not test by opening whether a
  // name is already in use.
  EXPECT_TRUE(result.calls_of(0x3D).empty());
}

}  // namespace
}  // namespace morvane::test
