// Opening streams and setting buffers: the mode table, what each mode does to an
// existing file, the undo paths, the table of 37 streams, closing, reopening (of the
// standard streams too), tmpfile, setvbuf and setbuf, and output that reaches its file
// only at termination.
#include <filesystem>
#include <gtest/gtest.h>
#include <numeric>

#include <morvane/errno.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "startup/static_data.h"
#include "tests/support/call_marks.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::injected_fault;
using platform::u16;

// Reads the stream table in the target's static data, so each caller runs it inside the body
// passed to `run`. The standard streams don't count here: tests expect an empty table while stdout
// is in use.
bool stream_table_empty() {
  for (t_unsigned i = 0; i < stream_slots; ++i) {
    if (!far_ptr<FILE>(statics().stream_table[i]).is_null()) return false;
  }
  return true;
}

// The fields of a stream that its mode decides, and its position.
struct stream_view {
  // The defaulted comparison covers all fields, so a field added here must also be filled in
  // `view_of` and printed by `operator<<`, or a mismatch in it will be hard to read.
  u16 handle = 0, text_mode = 0, update = 0, direction = 0, bypass_ok = 0, buf_mode = 0;
  u16 buf_size = 0, user_buffer = 0, slot = 0;
  long position = 0;
  bool operator==(const stream_view &) const = default;
};
stream_view view_of(far_ptr<FILE> f) {
  // Bytes between the start of the buffered data and the cursor. Added to the file position of the
  // buffer they give the logical position: with the buffer at offset 0 and "A\r\n" stored, 0 + 3 =
  // 3, although nothing has reached DOS yet.
  auto used = static_cast<u16>(far_ptr<char>(f->cursor) - far_ptr<char>(f->data_start));
  return {f->handle,    f->text_mode,
          f->update,    f->direction,
          f->bypass_ok, f->buf_mode,
          f->buf_size,  f->user_buffer,
          f->slot,      f->buf_file_pos.get().value() + used};
}
// Lets a failed EXPECT_EQ print named fields instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const stream_view &v) {
  return os << "handle " << v.handle << " text " << v.text_mode << " update " << v.update
            << " direction " << v.direction << " bypass " << v.bypass_ok << " mode " << v.buf_mode
            << " size " << v.buf_size << " user " << v.user_buffer << " slot " << v.slot
            << " position " << v.position;
}

TEST(Fopen, ModeTableGivesTheKindOfStreamAndWritesGoToOffsetZero) {
  struct row {
    std::string mode;
    u16 access;
    // `reading` is the direction right after opening: true for the modes that begin with r, which
    // start with direction 2, while the others start with 1.
    bool text, update, reading;
  };
  // The three characters of an update mode may come in either order, "r+b" or "rb+", and a
  // trailing character that means nothing is ignored: "wbx" opens like "wb" and "a+x" like "a+".
  // Append modes ask for access 2, even without a plus.
  const std::vector<row> rows = {
      {"r", 0, true, false, true},    {"w", 1, true, false, false},
      {"a", 2, true, false, false},   {"rb", 0, false, false, true},
      {"wb", 1, false, false, false}, {"ab", 2, false, false, false},
      {"r+", 2, true, true, true},    {"w+", 2, true, true, false},
      {"a+", 2, true, true, false},   {"r+b", 2, false, true, true},
      {"rb+", 2, false, true, true},  {"w+b", 2, false, true, false},
      {"wb+", 2, false, true, false}, {"a+b", 2, false, true, false},
      {"ab+", 2, false, true, false}, {"rt", 0, true, false, true},
      {"r+t", 2, true, true, true},   {"wbx", 1, false, false, false},
      {"a+x", 2, true, true, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.mode);
    // A fresh harness per row gives each mode its own ten-byte file, so what one mode overwrites
    // can't show up in the next.
    harness h;
    h.write_file("DATA.TXT", "0123456789");
    stream_view opened, after_write;
    // The body runs as the target program and leaves its findings in captured variables. The
    // checks follow outside, after the exit code has shown that the body got to its end; a failed
    // fopen returns nonzero and stops the row there.
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("DATA.TXT"_far, in_target(r.mode));
      if (!f) return 1;
      opened = view_of(f);
      fwrite("A\n"_far, 1, 2, f);
      after_write = view_of(f);
      fclose(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    // Function 0x3D opens a file, and its access code travels in AL. A single such call also shows
    // that no mode tries a second open.
    auto opens = result.calls_of(0x3D);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].in.al(), r.access);
    stream_view expected{.handle = first_file_handle,
                         .text_mode = r.text,
                         .update = r.update,
                         .direction = static_cast<u16>(r.reading ? 2 : 1),
                         .bypass_ok = !r.text,
                         .buf_mode = _IOFBF,
                         .buf_size = BUFSIZ,
                         .user_buffer = 0,
                         .slot = 0,
                         .position = 0};
    EXPECT_EQ(opened, expected);
    EXPECT_EQ(after_write.direction, 1);  // an exhausted reading buffer switches to writing
    // Text mode stores the newline as two bytes, so two characters move the position by 3, and in
    // binary by 2. This holds for "r" and "rb" as well, because the bytes are merely buffered here
    // and DOS refuses them later, at the close.
    EXPECT_EQ(after_write.position, r.text ? 3 : 2);
    // Existing bytes are overwritten from offset 0, the rest stay; read-only handles
    // refuse the write.
    std::string file = r.access == 0 ? "0123456789" : r.text ? "A\r\n3456789" : "A\n23456789";
    EXPECT_EQ(h.read_file("DATA.TXT"), file);
  }
}

// The mode is looked up after the stream record has been allocated but before DOS is asked to open
// anything. A bad mode therefore costs one allocation that must be undone, and no open call. The
// match is case-sensitive, since "R" fails, and the letter must come first, since "bw" and "+r"
// fail.
TEST(Fopen, ModeMatchingNoEntryFailsBeforeDosAndFreesTheRecord) {
  for (std::string mode : {"", "x", "bw", "+r", "R"}) {
    SCOPED_TRACE(mode);
    harness h;
    h.write_file("DATA.TXT", "0123456789");
    bool null = false, table_empty = false;
    t_int err_no = 0;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      // Placing the mode string in target memory takes a DOS block of its own, so it happens
      // before the first mark and stays out of the counted calls.
      far_ptr<char> m = in_target(mode);
      // A marker value that must survive: this failure is not a DOS error, so fopen leaves errno
      // alone.
      errno = 77;
      mark(1);
      null = fopen("DATA.TXT"_far, m).is_null();
      mark(2);
      err_no = errno;
      table_empty = stream_table_empty();
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_TRUE(null);
    EXPECT_EQ(err_no, 77);
    EXPECT_TRUE(table_empty);
    auto calls = calls_between(result, 1, 2);
    ASSERT_EQ(calls.size(), 2u);  // the record, taken and given back
    EXPECT_EQ(calls[0].in.ah(), 0x48);
    EXPECT_EQ(calls[1].in.ah(), 0x49);
    // The free must name the block just taken: DOS returns the segment in AX of the allocation and
    // expects it in ES for the release.
    EXPECT_EQ(calls[1].in.es, calls[0].out.ax);
  }
}

// No mode creates a file, "w" and "a" included, so each one ends in DOS error 2, file not found.
// That is why the other tests write an empty file before they open one for output.
TEST(Fopen, MissingFileFailsInEveryModeWithDosError2) {
  for (std::string mode : {"r", "w", "a", "rb", "wb", "ab", "r+", "w+", "a+", "r+b", "rb+", "w+b",
                           "wb+", "a+b", "ab+"}) {
    SCOPED_TRACE(mode);
    harness h;
    bool null = false, table_empty = false;
    t_int err_no = 0;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<char> m = in_target(mode);
      null = fopen("MISSING.TXT"_far, m).is_null();
      err_no = errno;
      table_empty = stream_table_empty();
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_TRUE(null);
    EXPECT_EQ(err_no, 2);
    EXPECT_TRUE(table_empty);
    EXPECT_FALSE(h.exists("MISSING.TXT"));
    EXPECT_EQ(result.calls_of(0x48).size() - 1, result.calls_of(0x49).size());  // m stays
  }
}

// The DOS idioms: output thrown away through NUL, and the console read and written as a
// file. None of them makes a file on the drive.
TEST(Fopen, NulAndConOpenTheirDevices) {
  harness h;
  run_options options;
  // The console supplies a line ended by CR LF. The text stream drops the CR, so fgets hands over
  // "typed line\n", and "rest" is never asked for.
  options.input = "typed line\r\nrest";
  // Each starting value differs from the one expected below, so a step that never ran can't pass
  // for one that succeeded.
  t_int printed = 0, nul_closed = -1, nul_byte = 0, nul_eof = 0, con_closed = -1;
  std::string line;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        far_ptr<FILE> nul = fopen("NUL"_far, "w"_far);
        if (!nul) return 1;
        // The count is of characters as formatted, before newline translation: 11 for "thrown
        // away" plus 1 for the newline gives the 12 checked below.
        printed = fprintf(nul, "%s\n"_far, "thrown away"_far);
        nul_closed = fclose(nul);
        far_ptr<FILE> empty = fopen("nul.dat"_far, "rb"_far);
        if (!empty) return 2;
        nul_byte = fgetc(empty);
        nul_eof = feof(empty);
        fclose(empty);
        far_ptr<FILE> in = fopen("CON"_far, "r"_far);
        far_ptr<FILE> out = fopen("con"_far, "w"_far);
        if (!in || !out) return 3;
        far_ptr<char> buffer = target_block(32);
        if (!fgets(buffer, 32, in)) return 4;
        // Copied into a host string while the program still runs, so the check after `run` doesn't
        // depend on target memory.
        line = from_target(buffer, static_cast<u16>(strlen(buffer)));
        fputs("to the console\n"_far, out);
        con_closed = fclose(out);
        fclose(in);
        return 0;
      },
      options);
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(printed, 12);
  EXPECT_EQ(nul_closed, 0);
  EXPECT_EQ(nul_byte, EOF);
  EXPECT_NE(nul_eof, 0);
  EXPECT_EQ(line, "typed line\n");
  EXPECT_EQ(con_closed, 0);
  EXPECT_EQ(result.out, "to the console\r\n");
  // An empty directory shows that "NUL", "nul.dat" and both spellings of "CON" went to devices:
  // the extension and the case of the letters make no difference.
  EXPECT_TRUE(std::filesystem::is_empty(h.root()));
}

// Standard C has "w" truncate and "a" append. Here both start at offset 0 and keep the old length:
// "AB" over "0123456789" leaves "AB23456789".
TEST(Fopen, TwoBytesWrittenWithWOrAReplaceTheFirstTwoOfTenAndTruncateNothing) {
  for (const char *mode : {"w", "a"}) {
    SCOPED_TRACE(mode);
    harness h;
    h.write_file("TEN.TXT", "0123456789");
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("TEN.TXT"_far, in_target(mode));
      fwrite("AB"_far, 1, 2, f);
      fclose(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(h.read_file("TEN.TXT"), "AB23456789");
  }
}

// A named function at namespace scope, because `far_function` takes it as a template argument. It
// prints to stdout, so its output also shows that stdout is still usable when the exit functions
// run.
void say_goodbye() {
  fputs("goodbye\n"_far, stdout);
}

// The atexit table follows the stream table in the static data: a full stream table
// is refused without a look past its 37 slots, with functions registered there.
TEST(Fopen, ThirtySevenStreamsThenRefusalWithNothingAllocatedAndAFreedSlotReused) {
  harness h;
  h.write_file("A.TXT", "a");
  std::vector<u16> slots;
  bool refused = false, atexit_kept = false;
  t_int err_no = 0;
  u16 reused_slot = 0;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_fn<void()> goodbye = platform::far_function<say_goodbye>;
    atexit(goodbye);
    atexit(goodbye);
    std::vector<far_ptr<FILE>> streams;
    for (int i = 0; i < 37; ++i) {
      streams.push_back(fopen("A.TXT"_far, "r"_far));
      if (!streams.back()) return 1;
      slots.push_back(streams.back()->slot);
    }
    // Like the unknown mode, a full table is refused without touching errno. The marks around the
    // call show that it makes no DOS call either, so not even a record is allocated.
    errno = 77;
    mark(1);
    refused = fopen("A.TXT"_far, "r"_far).is_null();
    mark(2);
    err_no = errno;
    auto table = statics().atexit_table;
    // Registering twice fills the first two entries and leaves the third empty. A search running
    // past slot 36 would meet these entries, and a stream stored there would overwrite one of
    // them.
    atexit_kept = far_fn<void()>(table[0]) == goodbye && far_fn<void()>(table[1]) == goodbye &&
                  !far_fn<void()>(table[2]);
    // With the other 36 slots taken, slot 5 is the one place the next fopen can use.
    fclose(streams[5]);
    far_ptr<FILE> again = fopen("A.TXT"_far, "r"_far);
    // 0xFFFF stands for a failed open. Real slots run from 0 to 36, so it can't be mistaken for
    // one.
    reused_slot = again ? static_cast<u16>(again->slot) : 0xFFFF;
    fputs("still\n"_far, stdout);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  // Slots are handed out in ascending order from 0, so the list must be exactly 0 to 36.
  std::vector<u16> expected(37);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(slots, expected);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(calls_between(result, 1, 2).empty());
  EXPECT_EQ(err_no, 77);
  EXPECT_EQ(reused_slot, 5);
  EXPECT_TRUE(atexit_kept);
  EXPECT_EQ(result.out, "still\r\ngoodbye\r\ngoodbye\r\n");
  // There were 37 opens and then one more into the freed slot, 38 in all; the refused one never
  // reached DOS. One stream is closed by fclose and the other 37 at termination.
  EXPECT_EQ(result.calls_of(0x3E).size(), 38u);  // every stream closed, at last by termination
}

// Takes every paragraph of free memory, largest blocks first.
std::vector<far_ptr<void>> fill_memory() {
  std::vector<far_ptr<void>> blocks;
  // Each size is requested until it fails before the next smaller one is tried, so the small
  // requests pick up what the large ones left over. The inner loop ends only because each success
  // uses up memory, and that includes the request for 0 bytes. BUFSIZ + 8 allows for the 8 bytes a
  // stream buffer needs beyond its usable size.
  for (size_t size : {size_t{65535}, size_t{BUFSIZ + 8}, size_t{16}, size_t{0}}) {
    for (;;) {
      far_ptr<void> p = malloc(size);
      if (!p) break;
      blocks.push_back(p);
    }
  }
  return blocks;
}

TEST(Fopen, LackOfMemoryUndoesEverythingDone) {
  harness h;
  h.write_file("A.TXT", "a");
  bool record_failed = false, buffer_failed = false, table_empty = false;
  u16 handle_after = 0, slot_after = 0;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    // The order sets up two different failures. With all memory taken, the record itself can't be
    // had. Once this small block is freed, the record fits but the buffer doesn't, so fopen fails
    // after it has already opened the file.
    far_ptr<void> reserve = malloc(100);  // the lowest block: room for a record only
    std::vector<far_ptr<void>> blocks = fill_memory();
    mark(1);
    record_failed = fopen("A.TXT"_far, "r"_far).is_null();
    mark(2);
    free(reserve);
    mark(3);
    buffer_failed = fopen("A.TXT"_far, "r"_far).is_null();
    mark(4);
    table_empty = stream_table_empty();
    // With room again, a last fopen shows that the failures leaked nothing: it gets the first file
    // handle and slot 0, as if they had never happened.
    free(blocks.front());
    far_ptr<FILE> f = fopen("A.TXT"_far, "r"_far);
    if (!f) return 1;
    handle_after = f->handle;
    slot_after = f->slot;
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_TRUE(record_failed);
  auto no_record = calls_between(result, 1, 2);
  ASSERT_EQ(no_record.size(), 1u);
  EXPECT_EQ(no_record[0].in.ah(), 0x48);
  EXPECT_TRUE(no_record[0].carry());

  EXPECT_TRUE(buffer_failed);
  auto no_buffer = calls_between(result, 3, 4);
  // The undo runs backwards through what was done: record allocated, file opened, buffer refused,
  // then handle closed and record freed. The handle and the segment are compared with the earlier
  // results, so that closing or freeing the wrong one is noticed.
  ASSERT_EQ(no_buffer.size(), 5u);
  EXPECT_EQ(no_buffer[0].in.ah(), 0x48);  // the record
  EXPECT_FALSE(no_buffer[0].carry());
  EXPECT_EQ(no_buffer[1].in.ah(), 0x3D);
  EXPECT_EQ(no_buffer[2].in.ah(), 0x48);  // the buffer
  EXPECT_TRUE(no_buffer[2].carry());
  EXPECT_EQ(no_buffer[3].in.ah(), 0x3E);
  EXPECT_EQ(no_buffer[3].in.bx, no_buffer[1].out.ax);
  EXPECT_EQ(no_buffer[4].in.ah(), 0x49);
  EXPECT_EQ(no_buffer[4].in.es, no_buffer[0].out.ax);
  EXPECT_TRUE(table_empty);
  EXPECT_EQ(handle_after, first_file_handle);
  EXPECT_EQ(slot_after, 0);
}

TEST(Fclose, FailingFlushGivesEofAndStillFreesTheSlotRecordAndBuffer) {
  harness h;
  // The file has to exist beforehand, since fopen with "w" doesn't create it.
  h.write_file("OUT.TXT", "");
  t_int closed = 0;
  bool table_empty = false;
  far_ptr<FILE> record;
  far_ptr<char> storage;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        far_ptr<FILE> f = fopen("OUT.TXT"_far, "w"_far);
        // Both pointers are saved before fclose, which frees the record they are read from.
        // Afterwards only their segments are compared and nothing is read through them.
        record = f;
        storage = f->buf_storage;
        fputs("abc"_far, f);
        mark(1);
        closed = fclose(f);
        mark(2);
        table_empty = stream_table_empty();
        return 0;
      },
      with_faults({{.handle = first_file_handle, .error = 29}}));
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(closed, EOF);
  EXPECT_TRUE(table_empty);
  auto calls = calls_between(result, 1, 2);
  // The failed write stops none of the later steps: close the handle, free the buffer, free the
  // record. The buffer goes first, as the pointer to it is kept in the record.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].in.ah(), 0x40);
  EXPECT_TRUE(calls[0].carry());
  EXPECT_EQ(calls[1].in.ah(), 0x3E);
  EXPECT_EQ(calls[2].in.ah(), 0x49);
  EXPECT_EQ(calls[2].in.es, storage.segment);
  EXPECT_EQ(calls[3].in.ah(), 0x49);
  EXPECT_EQ(calls[3].in.es, record.segment);
  EXPECT_EQ(h.read_file("OUT.TXT"), "");
}

// A standard stream's record and buffer are static, so closing it makes two calls, the flush and
// the close, and frees no memory. The record stays readable afterwards, with handle 0xFFFF marking
// it as closed.
TEST(Fclose, StandardStreamWhoseFlushFailsGivesEofAndIsClosed) {
  harness h;
  t_int closed = 0;
  u16 handle = 0;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        fputs("pending"_far, stdout);
        mark(1);
        closed = fclose(stdout);
        mark(2);
        handle = stdout->handle;
        return 0;
      },
      with_faults({{.handle = 1, .error = 29}}));
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(closed, EOF);
  EXPECT_EQ(handle, 0xFFFF);
  auto calls = calls_between(result, 1, 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].carry());  // the flush
  EXPECT_EQ(calls[1].in.ah(), 0x3E);
  EXPECT_EQ(calls[1].in.bx, 1);
  EXPECT_EQ(result.out, "");
}

// DOS hands out the lowest free handle, so the file opened after `fclose(stdout)` gets handle 1.
// If the closed stdout still held 1, its later output would land in that file; with 0xFFFF, DOS
// refuses it with error 6, invalid handle.
TEST(Fclose, ClosedStdoutFailsWithError6AfterAFileTookHandle1) {
  harness h;
  h.write_file("OUT.TXT", "");
  u16 file_handle = 0;
  std::vector<t_int> seen;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    fputs("before\n"_far, stdout);
    seen.push_back(fclose(stdout));
    far_ptr<FILE> f = fopen("OUT.TXT"_far, "w"_far);
    if (!f) return 1;
    file_handle = f->handle;
    seen.push_back(ferror(stdout));
    seen.push_back(fputs("lost\n"_far, stdout));
    seen.push_back(ferror(stdout));
    seen.push_back(errno);
    seen.push_back(putchar('x'));
    seen.push_back(fputs("to file\n"_far, f));
    fclose(f);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(file_handle, 1);
  // In order: the close succeeds, no error is set yet, fputs fails, the error flag is now set,
  // errno is 6, putchar still returns its character, and writing to the file succeeds.
  EXPECT_EQ(seen, (std::vector<t_int>{0, 0, EOF, 1, 6, 'x', 0}));
  EXPECT_EQ(result.out, "before\r\n");
  EXPECT_EQ(h.read_file("OUT.TXT"), "to file\r\n");
  // Handle 1 served first the console and then the file, so its writes are valid and skipped.
  // Writes to any other handle come from the closed stdout and must fail.
  for (const auto &c : result.calls_of(0x40)) {
    if (c.in.bx != 1) {
      EXPECT_TRUE(c.carry());
      EXPECT_EQ(c.out.ax, 6);
    }
  }
}

TEST(Freopen, StdoutWritesToTheReopenedFile) {
  harness h;
  h.write_file("OUT.TXT", "");
  bool same_record = false;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    // No newline, so the text is still pending when freopen starts. It has to reach the old
    // destination, the console, and not OUT.TXT.
    fputs("console"_far, stdout);  // flushed by the close
    far_ptr<FILE> s = freopen("OUT.TXT"_far, "w"_far, stdout);
    same_record = s == stdout;
    fputs("redirected\n"_far, stdout);
    fputs("tail"_far, stdout);  // written at termination
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_TRUE(same_record);
  EXPECT_EQ(result.out, "console");
  EXPECT_EQ(h.read_file("OUT.TXT"), "redirected\r\ntail");
  EXPECT_TRUE(result.calls_of(0x48).empty());  // no record, no buffer
}

// Here stdout owns an allocated buffer in place of its static one, so freopen has to release it,
// and do so exactly once. The three marks separate the call that took the block from the calls
// that give it back.
TEST(Freopen, StdoutGivesBackABlockThatSetvbufTookForIt) {
  harness h;
  h.write_file("OUT.TXT", "");
  auto result = h.run([&](t_int, argv_type) -> t_int {
    mark(1);
    setvbuf(stdout, nullptr, _IOFBF, 512);
    mark(2);
    freopen("OUT.TXT"_far, "w"_far, stdout);
    mark(3);
    fputs("redirected"_far, stdout);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  auto taken = calls_between(result, 1, 2);
  ASSERT_EQ(taken.size(), 1u);
  ASSERT_EQ(taken[0].in.ah(), 0x48);
  auto frees = calls_between(result, 2, 3);
  ASSERT_EQ(count_of(frees, 0x49), 1u);
  for (const auto &c : frees) {
    if (c.in.ah() == 0x49) {
      EXPECT_EQ(c.in.es, taken[0].out.ax);
    }
  }
  EXPECT_EQ(h.read_file("OUT.TXT"), "redirected");
}

// The old stream is closed before the new name is tried, so a failure can't bring it back. errno
// is first 2 from the open, then 6 from the write to the closed stream.
TEST(Freopen, FailedReopenOfStdoutLeavesItClosed) {
  harness h;
  std::vector<t_int> seen;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    seen.push_back(freopen("MISSING.TXT"_far, "w"_far, stdout).is_null());
    seen.push_back(errno);
    seen.push_back(fputs("lost\n"_far, stdout));
    seen.push_back(errno);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(seen, (std::vector<t_int>{1, 2, EOF, 6}));
  EXPECT_EQ(result.out, "");
}

// A stream from fopen gives up its slot when it is closed, and the reopened one takes the lowest
// free slot again, here 0. A failed reopen leaves the table empty, so `g` is not used after it;
// the pending "b\n" has been written by then.
TEST(Freopen, StreamFromFopenIsClosedAndOpenedAnew) {
  harness h;
  h.write_file("A.TXT", "a");
  h.write_file("B.TXT", "");
  u16 slot = 0xFFFF;
  bool failed = false, table_empty = false;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("A.TXT"_far, "r"_far);
    far_ptr<FILE> g = freopen("B.TXT"_far, "wb"_far, f);
    if (!g) return 1;
    slot = g->slot;
    fputs("b\n"_far, g);
    failed = freopen("MISSING.TXT"_far, "r"_far, g).is_null();
    table_empty = stream_table_empty();
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(slot, 0);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(table_empty);
  EXPECT_EQ(h.read_file("B.TXT"), "b\n");
  EXPECT_EQ(h.read_file("A.TXT"), "a");
}

// tmpfile makes no unique name and creates nothing: it opens one fixed name for update in binary
// and returns null when that file is missing.
TEST(Tmpfile, OpensTheFixedNameOnlyWhenItExists) {
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists);
    harness h;
    if (exists) h.write_file("ZZZZZZZA.$$$", "old content");
    stream_view v;
    bool null = true;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = tmpfile();
      null = f.is_null();
      if (f) {
        v = view_of(f);
        fputs("new\n"_far, f);
        fclose(f);
      }
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    auto opens = result.calls_of(0x3D);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, "ZZZZZZZA.$$$");
    EXPECT_EQ(opens[0].in.al(), 2);
    EXPECT_EQ(null, !exists);
    if (exists) {
      EXPECT_EQ(v.text_mode, 0);
      EXPECT_EQ(v.update, 1);
      EXPECT_EQ(v.direction, 1);
      // The four bytes "new\n" replace "old " and the rest stays, so nothing is truncated. The
      // file is also still there after fclose, whereas standard C would have it removed.
      EXPECT_EQ(h.read_file("ZZZZZZZA.$$$"), "new\ncontent");
    } else {
      EXPECT_FALSE(h.exists("ZZZZZZZA.$$$"));
    }
  }
}

TEST(Setvbuf, SizesAndWhatTheInstalledBufferLooksLike) {
  enum class call { setvbuf, setbuf };
  struct row {
    const char *name;
    call how;
    u16 caller_block;  // 0: none, else the caller's block of that many bytes
    t_int mode;
    size_t size;
    t_int result;
    u16 buf_size, user_buffer, buf_mode;
    std::size_t allocations;
  };
  // Of a caller's block 8 bytes are kept back: 300 leaves 292, 10 leaves 2, and 9 would leave 1,
  // which is refused just as an own size of 1 is. For own blocks the 8 come on top: 65527 + 8 =
  // 65535 still fits in 16 bits, while 65528 + 8 would wrap to 0.
  const std::vector<row> rows = {
      {"own 1", call::setvbuf, 0, _IOFBF, 1, -1, BUFSIZ, 0, _IOFBF, 0},
      {"own 2", call::setvbuf, 0, _IOFBF, 2, 0, 2, 0, _IOFBF, 1},
      {"own 100 line", call::setvbuf, 0, _IOLBF, 100, 0, 100, 0, _IOLBF, 1},
      {"own 65527", call::setvbuf, 0, _IOFBF, 65527, 0, 65527, 0, _IOFBF, 1},
      {"own 65528", call::setvbuf, 0, _IOFBF, 65528, -1, BUFSIZ, 0, _IOFBF, 0},
      {"own 65535", call::setvbuf, 0, _IOFBF, 65535, -1, BUFSIZ, 0, _IOFBF, 0},
      {"caller 9", call::setvbuf, 9, _IOFBF, 9, -1, BUFSIZ, 0, _IOFBF, 0},
      {"caller 10", call::setvbuf, 10, _IOFBF, 10, 0, 2, 1, _IOFBF, 0},
      {"caller 300", call::setvbuf, 300, _IOLBF, 300, 0, 292, 1, _IOLBF, 0},
      {"unbuffered", call::setvbuf, 0, _IONBF, 0, 0, BUFSIZ, 0, _IONBF, 0},
      {"setbuf null", call::setbuf, 0, 0, 0, 0, BUFSIZ, 0, _IONBF, 0},
      {"setbuf block", call::setbuf, BUFSIZ, 0, 0, 0, BUFSIZ - 8, 1, _IOFBF, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    h.write_file("OUT.TXT", "");
    // Neither 0 nor -1, so a call that never ran is noticed.
    t_int got = 99;
    stream_view before, after;
    std::string record_before, record_after;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<FILE> f = fopen("OUT.TXT"_far, "w"_far);
      far_ptr<char> block =
          r.caller_block ? platform::far_cast<char>(malloc(r.caller_block)) : far_ptr<char>();
      before = view_of(f);
      // The raw bytes of the whole record, so that a refusal is checked on fields that
      // `stream_view` leaves out as well.
      record_before = get_bytes(f.segment, f.offset, FILE::record_size);
      mark(1);
      // setbuf returns a result in this library, unlike in standard C, where it is void. The mode
      // and size of a row are not used for it.
      got = r.how == call::setbuf ? setbuf(f, block) : setvbuf(f, block, r.mode, r.size);
      mark(2);
      after = view_of(f);
      record_after = get_bytes(f.segment, f.offset, FILE::record_size);
      fputs("hello, world\nand more\n"_far, f);
      fclose(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(after.buf_size, r.buf_size);
    EXPECT_EQ(after.user_buffer, r.user_buffer);
    EXPECT_EQ(after.buf_mode, r.buf_mode);
    EXPECT_EQ(after.position, 0);
    auto calls = calls_between(result, 1, 2);
    EXPECT_EQ(count_of(calls, 0x48), r.allocations);
    // Nothing has been written to the stream yet, so replacing its buffer must not cause a write.
    EXPECT_EQ(count_of(calls, 0x40), 0u);
    // The library's old block goes back when a new one replaces it.
    EXPECT_EQ(count_of(calls, 0x49), after.buf_size != before.buf_size ? 1u : 0u);
    if (r.result == -1) {
      EXPECT_EQ(record_after, record_before);  // a refusal changes nothing
    }
    // The text must come out the same whatever buffer is in place, from 2 bytes up to 65527, and
    // after a refusal too.
    EXPECT_EQ(h.read_file("OUT.TXT"), "hello, world\r\nand more\r\n");
  }
}

// The first call replaces the static buffer, which was never allocated and so must not be freed.
// The second replaces a block that setvbuf itself took, and that one must be freed.
TEST(Setvbuf, StandardStreamNeverReleasesItsStaticStorage) {
  harness h;
  std::vector<t_int> results;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    mark(1);
    results.push_back(setvbuf(stdout, nullptr, _IOFBF, 100));
    mark(2);
    results.push_back(setvbuf(stdout, nullptr, _IOLBF, 200));
    mark(3);
    fputs("line\n"_far, stdout);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(results, (std::vector<t_int>{0, 0}));
  auto first = calls_between(result, 1, 2);
  ASSERT_EQ(first.size(), 1u);  // a new block, and nothing released
  EXPECT_EQ(first[0].in.ah(), 0x48);
  auto second = calls_between(result, 2, 3);
  ASSERT_EQ(second.size(), 2u);  // the first block goes back
  EXPECT_EQ(second[1].in.ah(), 0x49);
  EXPECT_EQ(second[1].in.es, first[0].out.ax);
  EXPECT_EQ(result.out, "line\r\n");
  EXPECT_EQ(result.writes_to(1).size(), 1u);
}

// The new block is taken first, so a lack of memory is found before anything changes. The old
// buffer is freed last, since the pending bytes have to be written out of it first.
TEST(Setvbuf, PendingOutputIsWrittenBeforeTheBufferIsReplaced) {
  harness h;
  h.write_file("OUT.TXT", "");
  auto result = h.run([](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("OUT.TXT"_far, "w"_far);
    fputs("abc"_far, f);
    mark(1);
    setvbuf(f, nullptr, _IOFBF, 100);
    mark(2);
    fputs("def"_far, f);
    fclose(f);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  // The new block, the write of the pending bytes, then the old block given back.
  auto calls = calls_between(result, 1, 2);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].in.ah(), 0x48);
  EXPECT_EQ(calls[1].in.ah(), 0x40);
  EXPECT_EQ(calls[1].data, "abc");
  EXPECT_EQ(calls[2].in.ah(), 0x49);
  EXPECT_EQ(h.read_file("OUT.TXT"), "abcdef");
}

// A refusal after output leaves the pending bytes where they were and keeps no block.
TEST(Setvbuf, RefusalAfterOutputKeepsThePendingBytesAndNoBlock) {
  for (bool memory_lacking : {true, false}) {
    SCOPED_TRACE(memory_lacking ? "memory lacking" : "flush failing");
    harness h;
    h.write_file("OUT.TXT", "");
    t_int got = 99;
    std::string record_before, record_after;
    run_options o;
    // The fault hits one write, the flush inside setvbuf. The fclose that follows writes the same
    // bytes successfully, which shows that they were kept.
    if (!memory_lacking) o.faults = {{.handle = first_file_handle, .error = 29}};
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          far_ptr<FILE> f = fopen("OUT.TXT"_far, "w"_far);
          fputs("abc"_far, f);
          std::vector<far_ptr<void>> blocks;
          // Memory is filled only after the stream is open and holds output, so the request that
          // fails is the one for the new buffer.
          if (memory_lacking) blocks = fill_memory();
          record_before = get_bytes(f.segment, f.offset, FILE::record_size);
          mark(1);
          got = setvbuf(f, nullptr, _IOFBF, 100);
          mark(2);
          record_after = get_bytes(f.segment, f.offset, FILE::record_size);
          for (far_ptr<void> b : blocks) free(b);
          fclose(f);
          return 0;
        },
        o);
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(got, -1);
    auto calls = calls_between(result, 1, 2);
    EXPECT_EQ(count_of(calls, 0x40), memory_lacking ? 0u : 1u);
    // The refused request counts as an allocation call but leaves nothing to free, hence 1 - 1 = 0
    // releases. When the flush fails the new block has already been taken, so its one allocation
    // needs one release.
    EXPECT_EQ(count_of(calls, 0x49), count_of(calls, 0x48) - (memory_lacking ? 1u : 0u));
    // The whole record is compared only in this case. A failed write can set the stream's error
    // flag, so after a failing flush the record may rightly differ.
    if (memory_lacking) {
      EXPECT_EQ(record_after, record_before);
    }
    EXPECT_EQ(h.read_file("OUT.TXT"), "abc");
  }
}

// The body returns without flushing or closing anything, so termination has to deliver both the
// standard streams' text and the file's. The newline in the file still becomes CR LF.
TEST(Termination, OutputLeftPendingReachesItsFile) {
  harness h;
  h.write_file("KEPT.TXT", "");
  auto result = h.run([](t_int, argv_type) -> t_int {
    fputs("no newline"_far, stdout);
    fputs("on error"_far, stderr);
    far_ptr<FILE> f = fopen("KEPT.TXT"_far, "w"_far);
    fputs("never closed\n"_far, f);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(result.out, "no newline");
  EXPECT_EQ(result.err, "on error");
  EXPECT_EQ(h.read_file("KEPT.TXT"), "never closed\r\n");
}

}  // namespace
}  // namespace morvane::test
