// Programs and processes on the kernel: 4B00h, 4Ch and 4Dh replayed from raw programs
// (ones that use interrupt 21h only), and the command interpreter at C:\COMMAND.COM.
#include <unistd.h>
#include <filesystem>
#include <gtest/gtest.h>

#include <morvane/stdio.h>
#include <morvane/string.h>
#include "tests/support/control_blocks.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

namespace fs = std::filesystem;
using platform::active_machine;
using platform::flag_carry;
using platform::machine;
using platform::registers;
using platform::stack_buffer;
using platform::u16;
using platform::u8;

// Interrupt 21h with the carry set beforehand, so that a success must clear it.
registers dos(registers in) {
  in.flags |= flag_carry;
  return int21(in);
}

// Shorthand for calls that need no more than AX, BX, CX, DX and ES. Calls that pass a buffer in DS
// fill in a registers value and use the other overload, as write_to does. Both set the carry
// first.
registers dos(u16 ax, u16 bx = 0, u16 cx = 0, u16 dx = 0, u16 es = 0) {
  return dos(call_registers(ax, bx, cx, dx, es));
}

// A command tail as DOS keeps it: length byte, text, CR.
std::string tail_of(std::string_view text) {
  // The length byte counts the text without the CR: " x" becomes 02h, blank, 'x', 0Dh. The count
  // is a single byte, so the text must stay within 255 characters.
  return static_cast<char>(text.size()) + std::string(text) + '\r';
}

// The paragraphs a parent keeps of its block before it runs a child.
constexpr u16 kept = 0x400;

// A program starts out owning all free memory, so until its block is cut down 4B00h fails with
// error 8 and 48h finds nothing to give. Function 4Ah resizes the block at ES, here the one that
// starts at the PSP, to 400h paragraphs, which is 16 KB. The result is not checked.
void shrink_own_block() {
  machine &m = active_machine();
  dos(0x4A00, kept, 0, 0, m.process.psp);
}

// Runs a program through 4B00h with the path, tail and parameter block on the stack.
// `in` gives the other registers the call is made with.
registers exec(std::string_view path, std::string_view tail, u16 environment = 0,
               registers in = {}) {
  machine &m = active_machine();
  // One buffer holds the three parts: the path from 0, the tail from 256 and the parameter block
  // from 400. The path with its NUL must stay within 256 bytes and the tail with its length byte
  // and CR within 144, or one part overwrites the next.
  stack_buffer buffer(512);
  u16 seg = buffer.address().segment, base = buffer.address().offset;
  u16 tail_at = static_cast<u16>(base + 256), block = static_cast<u16>(base + 400);
  put_bytes(seg, base, std::string(path) + '\0');
  put_bytes(seg, tail_at, tail);
  // The parameter block is the environment segment, a far pointer to the tail with the offset
  // before the segment, and two far pointers to file control blocks: 14 bytes. An environment
  // segment of 0 asks for a copy of the parent's own.
  m.write16(seg, block, environment);
  m.write16(seg, static_cast<u16>(block + 2), tail_at);
  m.write16(seg, static_cast<u16>(block + 4), seg);
  m.fill(seg, static_cast<u16>(block + 6), 8, 0);  // no file control blocks
  // These five registers carry the call and replace what the caller put in `in`. CX, SI, DI and BP
  // go through as given, which the test of preserved registers relies on.
  in.ax = 0x4B00;
  in.ds = seg;
  in.dx = base;
  in.es = seg;
  in.bx = block;
  return dos(in);
}

// Writes bytes to a handle from the stack.
registers write_to(u16 handle, std::string_view bytes) {
  // The extra byte keeps the size above zero when the text is empty.
  stack_buffer buffer(static_cast<u16>(bytes.size() + 1));
  put_bytes(buffer.address().segment, buffer.address().offset, bytes);
  registers in =
      call_registers(0x4000, handle, static_cast<u16>(bytes.size()), buffer.address().offset);
  // DS is not among the arguments of call_registers, so it has to be set apart; DS:DX must point
  // into the stack segment, where the bytes are.
  in.ds = buffer.address().segment;
  return dos(in);
}

// Opens an existing file through 3Dh and returns the registers: AX is the handle, or the error
// code if the carry is set. The access byte goes to AL as it is, so a caller can add the sharing
// bits or bit 7. The name with its NUL must fit in 128 bytes.
registers open_name(std::string_view name, u8 access) {
  stack_buffer buffer(128);
  put_bytes(buffer.address().segment, buffer.address().offset, std::string(name) + '\0');
  registers in = call_registers(static_cast<u16>(0x3D00 | access), 0, 0, buffer.address().offset);
  in.ds = buffer.address().segment;
  return dos(in);
}

// Returns the bytes DOS says it read, so the result is shorter than count near the end of the file
// and empty at the end. A failed read gives the word "error", which lets a test join several reads
// into one string and compare it once.
std::string read_from(u16 handle, u16 count) {
  stack_buffer buffer(count);
  registers in = call_registers(0x3F00, handle, count, buffer.address().offset);
  in.ds = buffer.address().segment;
  registers got = dos(in);
  return got.carry() ? "error" : get_bytes(in.ds, in.dx, got.ax);
}

// What a child found when it started.
struct child_view {
  // A count and not a flag, so that a child started twice is noticed as well as one that did not
  // start.
  int runs = 0;
  u16 psp = 0, ds = 0, es = 0;
  std::string psp_bytes;    // the whole PSP
  std::string environment;  // the environment block, all of it
  u16 environment_paragraphs = 0;
  std::string handles;  // the handle table that PSP 32h and 34h describe
};

// A child that records what it sees and then does `then`.
platform::program_descriptor recording_child(
    child_view &view, std::function<void()> then = [] {}, std::string name = "CHILD") {
  // The view is held by reference and must outlive the run. Everything is copied out of target
  // memory while the child is alive, because its blocks are free for reuse once it has ended.
  return raw_program(std::move(name), [&view, then] {
    machine &m = active_machine();
    ++view.runs;
    view.psp = m.process.psp;
    view.ds = m.regs.ds;
    view.es = m.regs.es;
    view.psp_bytes = get_bytes(view.psp, 0, 256);
    u16 env = m.read16(view.psp, 0x2C);
    // A memory control block lies in the paragraph just before the block it describes, with the
    // size in paragraphs as a word at offset 3. Reading it there gives the real size of the
    // environment block.
    view.environment_paragraphs = m.read16(static_cast<u16>(env - 1), 3);
    view.environment = get_bytes(env, 0, view.environment_paragraphs * 16u);
    view.handles =
        get_bytes(m.read16(view.psp, 0x36), m.read16(view.psp, 0x34), m.read16(view.psp, 0x32));
    // Comes last, so the view shows the state at the start, and is complete even when `then` ends
    // the child through 4Ch or with a fault.
    then();
  });
}

// How many descriptors the host process holds open now.
std::size_t open_host_descriptors() {
  // Walking the directory opens a descriptor that is listed too. It is there at each call, so two
  // results can be compared, but one alone is not an exact count.
  auto listing = fs::directory_iterator("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(fs::begin(listing), fs::end(listing)));
}

// Reads a little-endian word: the bytes CDh 20h give 20CDh. The casts to u8 come first because a
// plain char may be signed, and a sign-extended low byte would spoil the high one. Both bytes must
// lie inside the string.
u16 word_at(const std::string &bytes, std::size_t at) {
  return static_cast<u16>(static_cast<u8>(bytes[at]) | static_cast<u8>(bytes[at + 1]) << 8);
}

// ---------------------------------------------------------------------------------------
// 4B00h: errors, what the child receives, what comes back.

TEST(DosProcesses, ExecLooksForTheProgramBeforeTheMemory) {
  // The first three rows fix the order of the checks. With no memory free, a missing program still
  // gives 2 and an existing one 8, so the name must be looked up before memory is asked for.
  struct row {
    std::string title;
    bool parent_shrinks;
    std::string path;
    u16 error;  // 0: the child runs
  };
  const row rows[] = {
      {"a missing program while the parent owns all memory: 2", false, "C:\\NONE.EXE", 2},
      {"a missing directory while the parent owns all memory: 2", false, "C:\\NODIR\\CHILD.EXE", 2},
      {"a program while the parent owns all memory: 8", false, "C:\\CHILD.EXE", 8},
      {"a missing program with memory free: 2", true, "C:\\NONE.EXE", 2},
      {"a program with memory free runs; its name is matched ignoring case", true, "c:/child.exe",
       0},
      {"a program named without its drive", true, "\\CHILD.EXE", 0},
      {"a program whose code, data and stack do not fit 1111h paragraphs: 11", true, "C:\\HUGE.EXE",
       11},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.title);
    child_view child;
    registers got;
    std::vector<control_block> before, after;
    harness h;
    run_options options;
    // A descriptor of its own that differs from CHILD in its name and sizes. It shares the
    // child_view, so a start by mistake shows in child.runs.
    platform::program_descriptor huge = recording_child(
        child, [] {}, "HUGE");
    // Code and stack come to 11000h bytes, or 1100h paragraphs, before the data are added.
    huge.code_size = 0x8000;
    huge.stack_size = 0x9000;
    options.programs = {recording_child(child), huge};
    run_result r = h.run(raw_program("PARENT",
                                     [&] {
                                       if (w.parent_shrinks) shrink_own_block();
                                       // Taken after the parent has shrunk its block, so that a
                                       // difference from the second list can come from exec alone.
                                       before = control_blocks();
                                       got = exec(w.path, tail_of(""));
                                       after = control_blocks();
                                     }),
                         options);
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    EXPECT_EQ(got.carry(), w.error != 0);
    if (w.error != 0) {
      EXPECT_EQ(got.ax, w.error);
      // Exec may have to take blocks for the environment and the program before it fails. The
      // chain must then be as it was, with the same blocks, owners and sizes.
      EXPECT_EQ(after, before) << "a failed exec left memory taken";
    }
    EXPECT_EQ(child.runs, w.error == 0 ? 1 : 0);
  }
}

// Follows one open file through both processes to show that a handle is inherited and not
// reopened: the parent reads "01" from handle 5, the child "234" and the parent "567". The other
// checks compare the child's PSP, environment block and handle table with what the parent passed
// or owns.
TEST(DosProcesses, ChildReceivesItsTailEnvironmentAndHandles) {
  struct row {
    std::string title;
    std::string tail;                          // as passed, length byte and CR included
    std::optional<std::string> environment{};  // a block the parent builds, or its own
    u16 table_size = platform::max_handle_table_size;
  };
  // The length is given because the literal holds NULs, at which it would otherwise be cut: 22
  // characters and a NUL, then 8 and a NUL, make 32. The empty string that closes the list is left
  // out here and added where the expected block is built.
  const std::string parent_environment("COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0", 32);
  const row rows[] = {
      {"an empty tail and a copy of the parent's environment", tail_of("")},
      {"a tail passed as it is, blanks and all", tail_of("  one  two > x  ")},
      {"an environment the parent gave", tail_of(" x"), std::string("A=1\0B=two\0", 10)},
      {"an empty environment the parent gave", tail_of(" x"), std::string()},
      {"a handle table of 20 entries", tail_of(""), std::nullopt, 20},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.title);
    child_view child;
    u16 parent_psp = 0, given_segment = 0, parent_table_offset = 0;
    std::string parent_handles, parent_reads, child_reads;
    registers got;
    harness h;
    h.write_file("ten.txt", "0123456789");
    run_options options;
    options.environment = parent_environment;
    options.dos.handle_table_size = w.table_size;
    options.programs = {recording_child(child, [&] { child_reads = read_from(5, 3); })};
    run_result r = h.run(raw_program("PARENT",
                                     [&] {
                                       machine &m = active_machine();
                                       parent_psp = m.process.psp;
                                       shrink_own_block();
                                       // Handles 0 to 4 are open from the start, so the first file
                                       // gets 5. An ASSERT inside the lambda leaves the lambda
                                       // alone; the parent then ends and the checks after the run
                                       // still take place.
                                       ASSERT_EQ(open_name("ten.txt", 0).ax, 5);
                                       parent_reads = read_from(5, 2);
                                       if (w.environment) {
                                         // Four paragraphs are 64 bytes, enough for the longest
                                         // environment in the rows. The allocation works only
                                         // because the parent has shrunk its block before it.
                                         registers block = dos(0x4800, 4);
                                         given_segment = block.ax;
                                         put_bytes(given_segment, 0, *w.environment + '\0');
                                       }
                                       // Read after the file was opened, so that entry 5 is in the
                                       // copy that the child's table is compared with.
                                       parent_table_offset = m.read16(parent_psp, 0x34);
                                       parent_handles = get_bytes(m.read16(parent_psp, 0x36),
                                                                  m.read16(parent_psp, 0x34),
                                                                  m.read16(parent_psp, 0x32));
                                       // For rows without an environment given_segment is still 0,
                                       // which asks for a copy of the parent's block.
                                       got = exec("C:\\CHILD.EXE", w.tail, given_segment);
                                       parent_reads += read_from(5, 3);
                                     }),
                         options);
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    ASSERT_FALSE(got.carry()) << "error " << got.ax;
    ASSERT_EQ(child.runs, 1);
    const std::string &psp = child.psp_bytes;
    EXPECT_EQ(child.ds, child.psp);
    EXPECT_EQ(child.es, child.psp);
    // The PSP begins with the instruction INT 20h, the bytes CDh 20h.
    EXPECT_EQ(psp.substr(0, 2), "\xCD\x20");
    EXPECT_EQ(word_at(psp, 0x02), platform::top_of_memory);
    // The word at 16h names the parent's PSP.
    EXPECT_EQ(word_at(psp, 0x16), parent_psp);

    // The tail: exactly the bytes passed, from 80h on.
    EXPECT_EQ(psp.substr(0x80, w.tail.size()), w.tail);

    // The environment: a copy (never the parent's block itself) with the word 0001h and
    // the child's full path after it, in a block just large enough.
    u16 environment_segment = word_at(psp, 0x2C);
    EXPECT_NE(environment_segment, 0);
    EXPECT_NE(environment_segment, given_segment);
    // The NUL after the strings is the empty string that ends the list, then come the word 1 and
    // the path. With the 10 bytes of A=1 and B=two that makes 10 + 1 + 2 + 13 = 26 bytes.
    std::string expected = w.environment.value_or(parent_environment) + '\0' +
                           std::string("\1\0", 2) + "C:\\CHILD.EXE" + '\0';
    EXPECT_EQ(child.environment.substr(0, expected.size()), expected);
    // Rounds up to whole paragraphs: 26 bytes take (26 + 15) / 16 = 2. A larger block would mean
    // that the loader wasted memory.
    EXPECT_EQ(child.environment_paragraphs, (expected.size() + 15) / 16);

    // The handle table: its size at 32h, a far pointer to it at 34h, other than the
    // parent's, and each entry naming the same open file as the parent's.
    EXPECT_EQ(word_at(psp, 0x32), w.table_size);
    EXPECT_EQ(word_at(psp, 0x36), platform::handle_tables_segment);
    // Both tables lie in the same segment, so the offsets must differ. A shared table would let a
    // child close its parent's handles.
    EXPECT_NE(word_at(psp, 0x34), parent_table_offset);
    ASSERT_EQ(child.handles.size(), w.table_size);
    EXPECT_EQ(child.handles, parent_handles);
    for (std::size_t i = 0; i < child.handles.size(); ++i) {
      // FFh marks a free entry: 0 to 5 are in use, the standard handles and ten.txt, and the rest
      // are free.
      EXPECT_EQ(static_cast<u8>(child.handles[i]) == 0xFF, i > 5) << "handle " << i;
    }
    // ...so that the file position is shared.
    EXPECT_EQ(parent_reads, "01567");
    EXPECT_EQ(child_reads, "234");
  }
}

// Bit 7 of 3Dh's AL keeps a file from the children; the sharing bits change nothing. The
// parent's table lies in target memory: an entry it overwrote with an index that names
// no open file is not inherited either.
TEST(DosProcesses, AFileOpenedWithoutInheritanceStaysWithItsProcess) {
  child_view child;
  std::string child_reads, parent_reads;
  harness h;
  h.write_file("ten.txt", "0123456789");
  h.write_file("a.txt", "alpha");
  run_options options;
  // Reads through three handles that the child did not open: 5 was opened with bit 7, 6 with
  // sharing bits, and 7 names nothing.
  options.programs = {recording_child(child, [&] {
    child_reads = read_from(5, 2) + "|" + read_from(6, 2) + "|" + read_from(7, 2);
  })};
  run_result r = h.run(raw_program("PARENT",
                                   [&] {
                                     machine &m = active_machine();
                                     u16 psp = m.process.psp;
                                     shrink_own_block();
                                     ASSERT_EQ(open_name("ten.txt", 0x80).ax, 5);
                                     ASSERT_EQ(open_name("a.txt", 0x70).ax, 6);
                                     // Writes entry 7 of the parent's table through the far
                                     // pointer at 34h of its PSP, the segment being the word at
                                     // 36h.
                                     m.write8(m.read16(psp, 0x36),
                                              static_cast<u16>(m.read16(psp, 0x34) + 7), 0x77);
                                     ASSERT_FALSE(exec("C:\\CHILD.EXE", tail_of("")).carry());
                                     // The child's attempt on handle 5 failed, so the file
                                     // position is still 0 and the parent reads "01".
                                     parent_reads = read_from(5, 2);
                                   }),
                       options);
  ASSERT_TRUE(r.exited_with(0)) << r.message;
  ASSERT_EQ(child.runs, 1);
  EXPECT_EQ(child_reads, "error|al|error");
  // The refused entries are free in the child's table, so its next open could take them. The bad
  // index 77h is not copied.
  EXPECT_EQ(static_cast<u8>(child.handles.at(5)), 0xFF);
  EXPECT_EQ(static_cast<u8>(child.handles.at(7)), 0xFF);
  EXPECT_EQ(parent_reads, "01");
}

TEST(DosProcesses, EnvironmentTrailerFollowsTheVersionAndTheSetting) {
  using platform::environment_trailer;
  struct row {
    platform::u16 version;
    environment_trailer trailer;
    std::string expected;  // after the strings and their empty string
  };
  // The version holds the major number in its high byte: 0616h is 6.22 and 020Bh is 2.11. The
  // trailer came with DOS 3, so for 2.11 none is expected although the setting says present.
  const row rows[] = {
      {0x0616, environment_trailer::present, std::string("\1\0", 2) + "C:\\CHILD.EXE" + '\0'},
      {0x0300, environment_trailer::present, std::string("\1\0", 2) + "C:\\CHILD.EXE" + '\0'},
      {0x0616, environment_trailer::zero_word, std::string("\0\0", 2) + "C:\\CHILD.EXE" + '\0'},
      {0x0616, environment_trailer::omitted, ""},
      {0x020B, environment_trailer::present, ""},
  };
  const std::string strings("A=1\0", 4);
  for (const row &w : rows) {
    SCOPED_TRACE(std::to_string(w.version) + " " + std::to_string(static_cast<int>(w.trailer)));
    child_view child;
    std::string parent_environment;
    u16 parent_environment_paragraphs = 0;
    harness h;
    run_options options;
    options.environment = strings;
    options.dos.dos_version = w.version;
    options.dos.trailer = w.trailer;
    options.programs = {recording_child(child)};
    run_result r = h.run(raw_program("PARENT",
                                     [&] {
                                       machine &m = active_machine();
                                       u16 env = m.read16(m.process.psp, 0x2C);
                                       // Reads the size from the control block before the
                                       // environment, as recording_child does for the child.
                                       parent_environment_paragraphs =
                                           m.read16(static_cast<u16>(env - 1), 3);
                                       parent_environment = get_bytes(env, 0, 64);
                                       shrink_own_block();
                                       exec("C:\\CHILD.EXE", tail_of(""));
                                     }),
                         options);
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    ASSERT_EQ(child.runs, 1);
    // With the trailer the block is 4 + 1 + 2 + 13 = 20 bytes, two paragraphs. Without it the 5
    // bytes left take one.
    std::string child_expected = strings + '\0' + w.expected;
    EXPECT_EQ(child.environment.substr(0, child_expected.size()), child_expected);
    EXPECT_EQ(child.environment_paragraphs, (child_expected.size() + 15) / 16);
    // The top-level loader builds its program's block the same way.
    std::string parent_expected = child_expected;
    // The parent's block differs in the path alone, one character longer. Rows without a trailer
    // hold no "CHILD", and replace would throw on the position that find then returns, hence the
    // condition.
    if (!w.expected.empty()) parent_expected.replace(parent_expected.find("CHILD"), 5, "PARENT");
    EXPECT_EQ(parent_environment.substr(0, parent_expected.size()), parent_expected);
    EXPECT_EQ(parent_environment_paragraphs, (parent_expected.size() + 15) / 16);
  }
}

TEST(DosProcesses, WhatTheChildOwnedIsFreeAgainWhenItEnds) {
  struct row {
    std::string title;
    bool through_4ch;
    u8 code;
  };
  const row rows[] = {
      {"the child ends with 4Ch", true, 3},
      {"the child ends with 4Ch and code 255", true, 255},
      {"the child's entry routine returns", false, 0},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.title);
    child_view child;
    registers largest_before, largest_after, ran, status, again;
    u16 child_block = 0;
    std::vector<control_block> after;
    bool after_child_code = false;
    harness h;
    h.write_file("a.txt", "alpha");
    run_options options;
    options.programs = {recording_child(child, [&] {
      child_block = dos(0x4800, 0x100).ax;  // never freed
      open_name("a.txt", 2);                // never closed
      // Closes the child's copy of handle 1. The parent's entry must stay open, which its own
      // write after exec shows.
      dos(0x3E00, 1);                       // its own handle 1 only
      if (w.through_4ch) {
        // 4Ch does not come back to its caller, so the flag below it stays false.
        dos(static_cast<u16>(0x4C00 | w.code));
        after_child_code = true;  // never reached
      }
    })};
    run_result r = h.run(raw_program("PARENT",
                                     [&] {
                                       shrink_own_block();
                                       // A request for FFFFh paragraphs cannot be met. It is made
                                       // for its failure, which gives the size of the largest free
                                       // block in BX, so the same question before and after exec
                                       // shows whether memory was lost.
                                       largest_before = dos(0x4800, 0xFFFF);
                                       ran = exec("C:\\CHILD.EXE", tail_of(""));
                                       largest_after = dos(0x4800, 0xFFFF);
                                       after = control_blocks();
                                       // The exit code is asked for twice and after other calls,
                                       // so it must be kept until another child ends and not be
                                       // cleared by reading it.
                                       status = dos(0x4D00);
                                       again = dos(0x4D00);
                                       write_to(1, "parent's handle 1 still works");
                                     }),
                         options);
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    ASSERT_FALSE(ran.carry()) << "error " << ran.ax;
    ASSERT_EQ(child.runs, 1);
    EXPECT_FALSE(after_child_code);
    EXPECT_NE(child_block, 0);
    EXPECT_EQ(largest_after.bx, largest_before.bx);
    for (const control_block &b : after) {
      EXPECT_NE(b.owner, child.psp) << "a block still owned by the child";
    }
    // 4Dh: AL the exit code, AH 0 for a normal end; the same again.
    EXPECT_FALSE(status.carry());
    // Compares the whole of AX, so AH must be 0: code 255 gives 00FFh.
    EXPECT_EQ(status.ax, w.code);
    EXPECT_FALSE(again.carry());
    EXPECT_EQ(again.ax, w.code);
    EXPECT_EQ(r.out, "parent's handle 1 still works");
  }
}

TEST(DosProcesses, ExecReturnsRegistersDestroyedOnlyWhenTheSettingSaysSo) {
  for (bool destroys : {false, true}) {
    SCOPED_TRACE(destroys ? "destroyed, as DOS 2 did" : "kept");
    registers in, out;
    child_view child;
    harness h;
    run_options options;
    options.dos.exec_destroys_registers = destroys;
    options.programs = {recording_child(child)};
    run_result r = h.run(raw_program("PARENT",
                                     [&] {
                                       shrink_own_block();
                                       // Sets just the registers that exec passes on untouched;
                                       // AX, BX, DX, DS and ES are filled in by exec itself.
                                       in.cx = 0x1234;
                                       in.si = 0x5678;
                                       in.di = 0x9ABC;
                                       in.bp = 0xDEF0;
                                       out = exec("C:\\CHILD.EXE", tail_of(""), 0, in);
                                     }),
                         options);
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    ASSERT_EQ(child.runs, 1);
    ASSERT_FALSE(out.carry()) << "error " << out.ax;
    // The kernel's own record of the call, whose `in` holds the registers as they reached it,
    // those set by exec included. The comparisons below use it, because the test's `in` lacks
    // them.
    const platform::call_entry call = r.calls_of(0x4B).at(0);
    EXPECT_EQ(call.out, out);
    // These must come back unchanged under both settings. AX is left out because the call itself
    // may change it.
    for (auto [name, before, after] :
         {std::tuple{"BX", call.in.bx, out.bx}, std::tuple{"CX", call.in.cx, out.cx},
          std::tuple{"DX", call.in.dx, out.dx}, std::tuple{"SI", call.in.si, out.si},
          std::tuple{"DI", call.in.di, out.di}, std::tuple{"BP", call.in.bp, out.bp},
          std::tuple{"CS", call.in.cs, out.cs}}) {
      EXPECT_EQ(after, before) << name;
    }
    // Only SS, SP, DS and ES depend on the setting: they must differ when it is on and be the same
    // when it is off.
    for (auto [name, before, after] :
         {std::tuple{"SS", call.in.ss, out.ss}, std::tuple{"SP", call.in.sp, out.sp},
          std::tuple{"DS", call.in.ds, out.ds}, std::tuple{"ES", call.in.es, out.es}}) {
      EXPECT_EQ(after != before, destroys) << name;
    }
  }
}

// The top-level loader builds the same process and refuses what DOS could not hold.
TEST(DosProcesses, LoaderRefusesAnEnvironmentOrTailDosCannotHold) {
  // The block: the strings, an empty string, the word 1 and C:\PARENT.EXE with its NUL.
  const std::size_t trailer = 1 + 2 + std::string("C:\\PARENT.EXE").size() + 1;
  // Makes a single variable that takes exactly the given number of bytes: "A=" and the NUL are 3
  // and the x's fill the rest, so bytes must be at least 3.
  auto strings_of = [](std::size_t bytes) { return "A=" + std::string(bytes - 3, 'x') + '\0'; };
  struct row {
    std::string title;
    std::string environment, tail;
    std::string refusal;  // empty: the program runs
  };
  const row rows[] = {
      {"an environment block of 32 KB", strings_of(0x8000 - trailer), "", ""},
      {"an environment block one byte over 32 KB", strings_of(0x8000 - trailer + 1), "",
       "environment over 32 KB"},
      {"a tail of 126 characters", "", std::string(126, 't'), ""},
      {"a tail of 127 characters", "", std::string(127, 't'),
       "command line too long: at most 126 characters"},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.title);
    bool ran = false;
    std::string tail;
    harness h;
    run_options options;
    options.environment = w.environment;
    options.tail = w.tail;
    run_result r = h.run(raw_program("PARENT",
                                     [&] {
                                       machine &m = active_machine();
                                       u16 psp = m.process.psp;
                                       // Reads the length byte, the text and the CR. With 126
                                       // characters that is 128 bytes, which fills the PSP from
                                       // 80h to its end and explains the limit.
                                       tail = get_bytes(psp, 0x80, m.read8(psp, 0x80) + 2u);
                                       ran = true;
                                     }),
                         options);
    if (!w.refusal.empty()) {
      EXPECT_EQ(r.how, run_result::outcome::refused);
      EXPECT_EQ(r.message, w.refusal);
      EXPECT_FALSE(ran);
      // A refusal must come before the program starts, so no DOS call has been made.
      EXPECT_TRUE(r.calls.empty());
      continue;
    }
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    EXPECT_TRUE(ran);
    EXPECT_EQ(tail, tail_of(w.tail));
  }
}

// Each live process has a handle table of its own, and there are seven of them.
TEST(DosProcesses, NestingIsBoundedAndTheSlotsAreReused) {
  std::vector<registers> results;  // of each level's exec, innermost first
  int depth = 0;
  // Declared as std::function because the NEST program calls it again by name. It must stay alive
  // until the run has ended, since the lambdas hold it by reference.
  std::function<void()> nest = [&] {
    ++depth;
    shrink_own_block();
    // The result is added after exec has returned, so the deepest level, which fails first, is
    // stored first.
    results.push_back(exec("C:\\NEST.EXE", tail_of("")));
  };
  harness h;
  run_options options;
  options.programs = {raw_program("NEST", [&] { nest(); })};
  run_result r = h.run(raw_program("PARENT",
                                   [&] {
                                     nest();
                                     // The second round starts from a direct exec, so the top
                                     // program is not counted in depth. It reaches the same limit
                                     // only if the slots of the first round were given back.
                                     depth = 0;
                                     results.push_back(exec("C:\\NEST.EXE", tail_of("")));
                                   }),
                       options);
  ASSERT_TRUE(r.exited_with(0)) << r.message;
  EXPECT_EQ(depth, 6);  // the second time, below the top-level program
  // Each round makes seven calls: the top program's and those of six nested ones, the deepest of
  // which finds no slot. Results 0 and 7 are therefore the failures, with error 8, and the other
  // twelve succeed.
  ASSERT_EQ(results.size(), 14u);
  for (std::size_t i = 0; i < results.size(); ++i) {
    bool innermost = i == 0 || i == 7;
    EXPECT_EQ(results[i].carry(), innermost) << "exec " << i;
    if (innermost) {
      EXPECT_EQ(results[i].ax, 8) << "exec " << i;
    }
  }
}

// As DOS ends a process that faults, a fault in a child ends the child alone: its line
// names it, 4Dh gives 126, what it owned is freed and its parent goes on. A fault in the
// top program still stops the run.
TEST(DosProcesses, AFaultInAChildEndsOnlyTheChild) {
  struct row {
    std::string title;
    std::function<void()> child;
    std::string line;                  // the line written, up to " at " when the address varies
    u16 child_code_from_parent = 126;  // what the parent's 4Dh gives
  };
  // Each child routine ends in a different way of faulting. The stack overflow relies on the stack
  // size of 1024 given to CHILD below, which a buffer of 2048 cannot fit. In the grandchild row
  // CHILD itself ends normally and hands on the 126 it got from 4Dh, so the parent sees the same
  // code in all rows.
  const row rows[] = {
      {"a call through a null function pointer", [] { platform::far_fn<void()>()(); },
       "CHILD: fault: call through a null function pointer at 0000:0000\n"},
      {"a stack overflow", [] { stack_buffer too_large(2048); }, "CHILD: fault: stack overflow"},
      {"a stack imbalance found at the child's end",
       [] {
         platform::stack_frame frame(8);
         active_machine().regs.sp -= 2;  // a push nobody pops
       },
       "CHILD: fault: stack imbalance"},
      {"a fault in a grandchild ends the grandchild alone",
       [] {
         shrink_own_block();
         exec("C:\\GRAND.EXE", tail_of(""));
         dos(static_cast<u16>(0x4C00 | dos(0x4D00).al()));  // passes its code on
       },
       "GRAND: fault: call through a null function pointer at 0000:0000\n"},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.title);
    registers ran, status, largest_before, largest_after;
    std::size_t descriptors_before = 0, descriptors_after = 0;
    std::string child_reads = "not run";
    harness h;
    h.write_file("ten.txt", "0123456789");
    run_options options;
    options.programs = {raw_program(
                            "CHILD",
                            [&] {
                              // Frees memory for the allocation below, and for GRAND in the last
                              // row.
                              shrink_own_block();
                              ASSERT_EQ(open_name("ten.txt", 0).ax, 5);  // never closed
                              ASSERT_FALSE(dos(0x4800, 0x100).carry());  // never freed
                              // Shows that the child got as far as its faulting routine: the start
                              // value "not run" would remain if an earlier step had failed.
                              child_reads = read_from(5, 2);
                              w.child();
                            },
                            1024),
                        raw_program("GRAND", [] { platform::far_fn<void()>()(); })};
    run_result r = h.run(raw_program("PARENT",
                                     [&] {
                                       shrink_own_block();
                                       largest_before = dos(0x4800, 0xFFFF);
                                       // Counted on both sides of exec, in the same host process,
                                       // so the file that the child left open must have been
                                       // closed by its end.
                                       descriptors_before = open_host_descriptors();
                                       ran = exec("C:\\CHILD.EXE", tail_of(""));
                                       descriptors_after = open_host_descriptors();
                                       status = dos(0x4D00);
                                       largest_after = dos(0x4800, 0xFFFF);
                                       write_to(1, "parent went on");
                                     }),
                         options);
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    // The child was loaded and ran, so exec reports success; the fault is visible in the exit code
    // and the diagnostics alone.
    EXPECT_FALSE(ran.carry()) << "error " << ran.ax;
    EXPECT_EQ(status.ax, w.child_code_from_parent) << "AL the exit code, AH 0";
    EXPECT_TRUE(r.diagnostics.starts_with(w.line)) << r.diagnostics;
    // One line break means one message: the fault of a grandchild is not reported again for the
    // child above it.
    EXPECT_EQ(std::count(r.diagnostics.begin(), r.diagnostics.end(), '\n'), 1) << r.diagnostics;
    EXPECT_EQ(child_reads, "01");
    EXPECT_EQ(descriptors_after, descriptors_before) << "the child's file is closed";
    EXPECT_EQ(largest_after.bx, largest_before.bx) << "the child's blocks are free again";
    EXPECT_EQ(r.out, "parent went on");
  }
  // A fault in the top program stops the run, as before.
  harness h;
  run_result top = h.run(raw_program("PARENT", [] { platform::far_fn<void()>()(); }));
  EXPECT_EQ(top.how, run_result::outcome::faulted);
  EXPECT_EQ(top.fault, platform::fault_kind::bad_call);
  // For the top program the line is the message without a program name before it, unlike the lines
  // for children.
  EXPECT_EQ(top.diagnostics, top.message + "\n");
}

// A fault that the child's own code catches, one that ends the child, and the child's
// end, through 4Ch or by returning, all stay inside exec: once exec has returned, the
// parent's frames check the stack again, so a push that the parent never pops is still
// reported.
TEST(DosProcesses, ParentFramesCheckTheStackAgainAfterExec) {
  struct way {
    bool child_catches_a_fault, child_ends_through_4ch, child_faults = false;
  };
  // Covers the ways a child can end, each with and without a fault caught before it, and last a
  // fault that nobody catches.
  for (way w : {way{false, true}, way{true, true}, way{true, false}, way{false, false},
                way{false, false, true}}) {
    SCOPED_TRACE(std::string(w.child_catches_a_fault ? "caught fault, " : "") +
                 (w.child_faults             ? "fault"
                  : w.child_ends_through_4ch ? "4Ch"
                                             : "return"));
    bool child_caught = false, exec_returned = false;
    harness h;
    run_options options;
    options.programs = {raw_program(
        "CHILD",
        [&] {
          if (w.child_catches_a_fault) {
            // A fault is thrown as a C++ exception, so the child's own code can stop it before the
            // kernel sees it. The machine must then not go on as if it were still faulting.
            try {
              stack_buffer too_large(2048);
            } catch (const platform::machine_fault &) {
              child_caught = true;
            }
          }
          if (w.child_faults) stack_buffer too_large(2048);
          if (w.child_ends_through_4ch) dos(0x4C00);
        },
        1024)};
    run_result r = h.run(raw_program("PARENT",
                                     [&] {
                                       shrink_own_block();
                                       exec("C:\\CHILD.EXE", tail_of(""));
                                       exec_returned = true;
                                       platform::stack_frame frame(8);
                                       // Taking 2 from SP inside the frame's scope leaves the
                                       // stack unbalanced when the frame ends. If exec had left
                                       // the check switched off, the run would end normally and
                                       // the expectations below would fail.
                                       active_machine().regs.sp -= 2;  // a push nobody pops
                                     }),
                         options);
    EXPECT_EQ(child_caught, w.child_catches_a_fault);
    // Shows that the fault came from the parent's frame and not from within exec.
    EXPECT_TRUE(exec_returned);
    EXPECT_EQ(r.how, run_result::outcome::faulted);
    EXPECT_EQ(r.fault, platform::fault_kind::stack_imbalance);
    EXPECT_TRUE(r.message.starts_with("stack imbalance at ")) << r.message;
  }
}

// The kernel keeps its call record only for whoever reads it (the tests): with the
// settings an executable reads, it keeps none however long its program runs, and its
// trace still shows every call, a child's and exec's own included.
TEST(DosProcesses, TheCallRecordStaysEmptyWhenNothingReadsIt) {
  // 3000 calls of 30h with an exec at each hundredth make 30 child runs, enough for a record that
  // grew with the calls to show.
  constexpr int rounds = 3000, every = 100;
  for (const char *setting : {"MORVANE_TRACE=0", "MORVANE_TRACE=1"}) {
    SCOPED_TRACE(setting);
    const char *envp[] = {setting, nullptr};
    auto read = platform::settings_from_environment(envp);
    ASSERT_TRUE(std::holds_alternative<platform::settings>(read));
    const platform::settings &settings = std::get<platform::settings>(read);
    // The harness lends its drive alone. The machine and the kernel are built here, because they
    // must use the settings read from the environment block above and not those of a harness run.
    harness h;  // its drive
    machine m;
    auto out = std::make_shared<std::string>();
    platform::dos kernel(m, settings, platform::kernel_io{h.root(), {}, {-1, out, nullptr}, {}});
    auto program = raw_program("LONG", [] {
      shrink_own_block();
      for (int i = 0; i < rounds; ++i) {
        dos(0x3000);
        if (i % every == 0) exec("C:\\COMMAND.COM", tail_of(" /c ECHO x"));
      }
    });
    ASSERT_EQ(kernel.run(program, "", ""), 0);
    EXPECT_TRUE(kernel.calls().empty());
    std::string echoed;
    // Thirty runs of ECHO x give thirty lines. This shows that the children really ran before
    // their absence from the record counts for something.
    for (int i = 0; i < rounds / every; ++i) echoed += "x\r\n";
    EXPECT_EQ(*out, echoed);
    const std::string &trace = m.diagnostics().captured();
    auto lines_with = [&](std::string_view text) {
      std::size_t n = 0;
      // Counts occurrences and moves on one character after each. The texts searched for appear
      // once in a trace line, so the number equals that of the lines.
      for (std::size_t at = 0; (at = trace.find(text, at)) != std::string::npos; ++at) ++n;
      return n;
    };
    EXPECT_EQ(lines_with("21h 30h"), settings.trace ? rounds : 0u);
    // The trace writes a path in quotes with its backslashes doubled, so the search text has two
    // where the path has one.
    EXPECT_EQ(lines_with("21h 4Bh exec   \"C:\\\\COMMAND.COM\" -> AX="),
              settings.trace ? rounds / every : 0u);
  }
}

// ---------------------------------------------------------------------------------------
// Null pointer assignment: a write to the interrupt vector table during the run.

TEST(DosProcesses, AWriteToTheVectorTableIsReportedAtTheEndOrStopsTheMachine) {
  struct row {
    const char *name;
    std::function<void()> body;  // in a library program, whose main then returns 4
    std::optional<u16> first;    // the byte the fault names; none: no write there
    bool in_child = false;       // the fault then ends the child alone
  };
  // The table is linear 0 to 3FFh. Index 8 of a 2-byte t_int is address 10h. 0030:00F8 is 3F8h, so
  // the 16 bytes of memcpy start inside the table and run past it. Memmove to a higher address
  // copies from the end, so the byte it writes first is 13h and not 10h. 0040:0000 is 400h, the
  // first byte above.
  const row rows[] = {
      {"a store through a null pointer", [] { far_ptr<t_int>(nullptr)[8] = 1; }, 0x0010},
      {"strcpy to a null pointer", [] { strcpy(far_ptr<char>(nullptr), "abc"_far); }, 0x0000},
      {"memcpy into the table's end",
       [] { memcpy(far_ptr<void>(0x0030, 0x00F8), "0123456789abcdef"_far, 16); }, 0x03F8},
      {"memmove downward inside the table",
       [] { memmove(far_ptr<void>(0, 0x10), far_ptr<const void>(0, 0x08), 4); }, 0x0013},
      {"DOS reading into a null buffer",
       [] {
         ASSERT_EQ(open_name("ten.txt", 0).ax, 5);
         registers in = call_registers(0x3F00, 5, 4, 0x0100);
         in.ds = 0;
         int21(in, segments::as_given);
       },
       0x0100},
      {"a child storing through a null pointer", [] { exec("C:\\CHILD.EXE", tail_of("")); }, 0x0002,
       true},
      {"a store at 0040:0000, above the table", [] { far_ptr<t_int>(0x0040, 0)[0] = 1; },
       std::nullopt},
      {"reads of the table", [] { (void)memcmp("x"_far, far_ptr<const void>(nullptr), 1); },
       std::nullopt},
  };
  for (const row &w : rows) {
    // Runs each row without and with the check: the same write is a message at the end in one case
    // and a fault at its own address in the other.
    for (bool null_check : {false, true}) {
      SCOPED_TRACE(std::string(w.name) + (null_check ? ", with the check" : ""));
      harness h;
      h.write_file("ten.txt", "0123456789");
      run_options options;
      options.dos.null_check = null_check;
      options.programs = {raw_program("CHILD", [] { active_machine().write8(0, 2, 1); })};
      run_result r = h.run(
          [&](t_int, argv_type) -> t_int {
            w.body();
            printf("done\n"_far);
            return 4;
          },
          options);
      // The child's fault ends the child, so the parent prints its line and returns 4. Standard
      // error stays empty because the check stopped the write, and the end of the run has nothing
      // to report.
      if (null_check && w.first && w.in_child) {
        ASSERT_TRUE(r.exited_with(4)) << r.message;
        EXPECT_EQ(r.diagnostics, "CHILD: fault: null pointer assignment at " +
                                     platform::format_address(0, *w.first) + "\n");
        EXPECT_EQ(r.out, "done\r\n");
        EXPECT_EQ(r.err, "");
        continue;
      }
      if (null_check && w.first) {
        ASSERT_EQ(r.how, run_result::outcome::faulted);
        EXPECT_EQ(r.fault, platform::fault_kind::null_pointer_assignment);
        EXPECT_EQ(r.message, "null pointer assignment at " + platform::format_address(0, *w.first));
        // The fault stops the program at the write, before it can print "done".
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        continue;
      }
      ASSERT_TRUE(r.exited_with(4)) << r.message;
      EXPECT_EQ(r.out, "done\r\n");
      // What remains are the runs without the check and the rows that write nothing to the table.
      // The program finishes with its own exit code 4 in both, and the message appears for a real
      // write alone.
      EXPECT_EQ(r.err, w.first ? "Null pointer assignment\r\n" : "");
    }
  }
}

// ---------------------------------------------------------------------------------------
// A broken chain of memory control blocks: error 7 and "Memory allocation error" when a
// program ends, or with the heap check a fault at the first call that walks it.

// Allocates 10 paragraphs after the program's kept block and overwrites the mark of the
// free block after them; gives the segment of that damaged control block.
u16 damage_the_arena() {
  shrink_own_block();
  u16 block = dos(0x4800, 10).ax;
  // block is the first paragraph after the block's own control block, so 10 paragraphs further
  // lies the next control block. Callers rely on this distance to get the block back from the
  // result.
  auto damaged = static_cast<u16>(block + 10);
  // The first byte of a control block is its mark, 'M' or, for the last one, 'Z'. Another value
  // breaks the chain there for whatever walks it.
  active_machine().write8(damaged, 0, 'X');
  return damaged;
}

TEST(DosProcesses, ABrokenArenaIsReportedWhenAProgramEndsOrFaultsWithTheHeapCheck) {
  struct row {
    std::string title;
    std::function<registers(u16 block)> walk;  // the call that meets the damage; none: the end
  };
  // Each call has to go through the chain: to find room, to join free blocks, to resize or to load
  // a program. The last row makes none of them, so the damage is first met when the program ends.
  const row rows[] = {
      {"48h", [](u16) { return dos(0x4800, 1); }},
      {"49h", [](u16 block) { return dos(0x4900, 0, 0, 0, block); }},
      {"4Ah", [](u16 block) { return dos(0x4A00, 5, 0, 0, block); }},
      {"4B00h", [](u16) { return exec("C:\\CHILD.EXE", tail_of("")); }},
      {"the program's end", nullptr},
  };
  for (const row &w : rows) {
    for (bool heap_check : {false, true}) {
      SCOPED_TRACE(w.title + (heap_check ? ", with the check" : ""));
      u16 damaged = 0;
      bool went_on = false;
      registers got;
      harness h;
      run_options options;
      options.dos.heap_check = heap_check;
      options.programs = {raw_program("CHILD", [] {})};
      run_result r = h.run(raw_program("MEM",
                                       [&] {
                                         damaged = damage_the_arena();
                                         // damaged - 10 is the allocated block itself, which 49h
                                         // and 4Ah need in ES.
                                         if (w.walk) got = w.walk(static_cast<u16>(damaged - 10));
                                         went_on = true;
                                         // Exit code 5 shows that the program reached its own end
                                         // and that the report does not replace its code.
                                         dos(0x4C05);
                                       }),
                           options);
      if (heap_check) {
        ASSERT_EQ(r.how, run_result::outcome::faulted);
        EXPECT_EQ(r.fault, platform::fault_kind::arena_damaged);
        EXPECT_EQ(r.message,
                  "memory control block damaged at " + platform::format_address(damaged, 0));
        // With the check a walking call does not return, so went_on stays false. In the row
        // without a call it is already true when 4Ch meets the damage.
        EXPECT_EQ(went_on, !w.walk);
        EXPECT_EQ(r.err, "");
        continue;
      }
      ASSERT_TRUE(r.exited_with(5)) << r.message;
      if (w.walk) {
        EXPECT_TRUE(got.carry());
        // Without the check the call fails with the carry set and the program can go on; the
        // message follows when it ends.
        EXPECT_EQ(got.ax, platform::dos_arena_destroyed);
      }
      EXPECT_EQ(r.err, "Memory allocation error\r\n");
    }
  }
}

// A child that broke the chain: its end reports it (once a run, though the parent's end
// meets it too), or with the heap check is the child's fault, and the parent's next
// walk its own.
TEST(DosProcesses, AChildThatBreaksTheArenaIsReportedAtItsEnd) {
  for (bool heap_check : {false, true}) {
    SCOPED_TRACE(heap_check ? "with the check" : "without the check");
    u16 damaged = 0;
    registers status, allocated;
    harness h;
    run_options options;
    options.dos.heap_check = heap_check;
    options.programs = {raw_program("CHILD", [&] { damaged = damage_the_arena(); })};
    run_result r = h.run(raw_program("PARENT",
                                     [&] {
                                       shrink_own_block();
                                       exec("C:\\CHILD.EXE", tail_of(""));
                                       // Asked for before the parent's own walk, because with the
                                       // check that walk ends the run.
                                       status = dos(0x4D00);
                                       allocated = dos(0x4800, 1);
                                     }),
                         options);
    const std::string message =
        "memory control block damaged at " + platform::format_address(damaged, 0);
    if (heap_check) {
      EXPECT_EQ(status.ax, platform::fault_exit_code);
      ASSERT_EQ(r.how, run_result::outcome::faulted);
      EXPECT_EQ(r.message, message);
      // Two faults give two lines: the child's, with its name before it, and then the parent's at
      // the same control block, with the message alone.
      EXPECT_EQ(r.diagnostics, "CHILD: fault: " + message + "\n" + message + "\n");
      EXPECT_EQ(r.err, "");
      continue;
    }
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    // Without the check the child's end only prints the message, and its exit code stays 0.
    EXPECT_EQ(status.ax, 0);
    EXPECT_TRUE(allocated.carry());
    EXPECT_EQ(allocated.ax, platform::dos_arena_destroyed);
    // The message stands once although both ends meet the same damage.
    EXPECT_EQ(r.err, "Memory allocation error\r\n");
  }
}

// ---------------------------------------------------------------------------------------
// The command interpreter.

TEST(DosProcesses, CommandInterpreterRunsEchoVerAndRegisteredPrograms) {
  harness h;
  // The script would leave a marker file on the drive if the interpreter handed a command to the
  // host. Mode 0755 makes it executable, so such an attempt would not fail just for lack of
  // permission.
  const std::string script = h.host_path("touch.sh"), marker = h.host_path("marker");
  h.write_file("touch.sh", "#!/bin/sh\ntouch " + marker + "\n", 0755);
  struct row {
    std::string command;  // after "/c "
    std::string out;      // between what the parent wrote before and after
    u8 code;
    std::optional<std::string> child_tail{};  // when CHILD ran, the tail it got
    platform::u16 version = 0x0616;
  };
  const std::string bad = "Bad command or file name\r\n";
  // ECHO and a program's tail differ in one blank: ECHO drops the one that separates it from its
  // text, while the child's tail keeps it. Redirection signs are plain text in both. Version 031Eh
  // is 3.30, as 1Eh is 30.
  const row rows[] = {
      {"ECHO hello, world", "hello, world\r\n", 0},
      {"echo  two  blanks ", " two  blanks \r\n", 0},
      {"ECHO", "ECHO is on\r\n", 0},
      {"ECHO hi > OUT.TXT", "hi > OUT.TXT\r\n", 0},
      {"VER", "\r\nDOS Version 6.22\r\n", 0},
      {"ver", "\r\nDOS Version 3.30\r\n", 0, std::nullopt, 0x031E},
      {"CHILD a b", "child\r\n", 7, " a b"},
      {"child", "child\r\n", 7, ""},
      {"CHILD.EXE x", "child\r\n", 7, " x"},
      {"C:\\CHILD.EXE  x", "child\r\n", 7, "  x"},
      {"CHILD > OUT.TXT", "child\r\n", 7, " > OUT.TXT"},
      {"NOSUCH", bad, 1},
      {"DIR", bad, 1},
      {"VER>OUT.TXT", bad, 1},
      {"CHILD.COM", bad, 1},
      {"D:\\CHILD.EXE", bad, 1},
      {"C:\\..\\CHILD.EXE", bad, 1},
      {script, bad, 1},
      {"touch.sh", bad, 1},
      {"/bin/sh -c 'touch " + marker + "'", bad, 1},
  };
  for (const row &w : rows) {
    SCOPED_TRACE("/c " + w.command);
    // Stays empty when CHILD did not run, which is different from an empty tail: the row "child"
    // expects "" and the refused commands expect no value.
    std::optional<std::string> child_tail;
    registers ran, status;
    u16 parent_psp = 0;
    run_options options;
    options.dos.dos_version = w.version;
    options.programs = {raw_program("CHILD", [&] {
      machine &m = active_machine();
      u16 psp = m.process.psp;
      child_tail = get_bytes(psp, 0x81, m.read8(psp, 0x80));
      write_to(1, "child\r\n");
      dos(0x4C07);
    })};
    run_result r = h.run(raw_program("PARENT",
                                     [&] {
                                       parent_psp = active_machine().process.psp;
                                       // Written through DOS before and after exec, so the
                                       // comparison also shows that the child's output comes
                                       // between them in the right order.
                                       write_to(1, "before\r\n");
                                       shrink_own_block();
                                       ran = exec("C:\\COMMAND.COM", tail_of(" /c " + w.command));
                                       status = dos(0x4D00);
                                       write_to(1, "after\r\n");
                                     }),
                         options);
    ASSERT_TRUE(r.exited_with(0)) << r.message;
    ASSERT_FALSE(ran.carry()) << "error " << ran.ax;
    EXPECT_EQ(r.out, "before\r\n" + w.out + "after\r\n");
    EXPECT_EQ(status.ax, w.code);
    EXPECT_EQ(child_tail, w.child_tail);
    std::vector<std::string> drive;
    // The drive is listed after each row and shared by all of them. A file made by a redirection,
    // such as OUT.TXT, or the marker would add a name to the list.
    for (const auto &e : fs::directory_iterator(h.root())) drive.push_back(e.path().filename());
    EXPECT_EQ(drive, std::vector<std::string>{"touch.sh"})
        << "the interpreter redirected or started a host process";
    // The interpreter gives memory back before anything else.
    auto first = std::find_if(r.calls.begin(), r.calls.end(),
                              [&](const platform::call_entry &c) { return c.psp != parent_psp; });
    ASSERT_NE(first, r.calls.end());
    // The first recorded call made under another PSP is the interpreter's. It must be 4Ah on its
    // own block, because a program it starts needs free memory just as the parent's child did.
    EXPECT_EQ(first->in.ah(), 0x4A);
    EXPECT_EQ(first->in.es, first->psp);
    EXPECT_FALSE(first->out.carry());
  }
}

}  // namespace
}  // namespace morvane::test
